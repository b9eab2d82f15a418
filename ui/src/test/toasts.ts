// Collects the page's toasts (success, error, warning) as {kind, text}, in order.
import { screen } from '@/test/render'
import { vi } from 'vitest'
import { notify } from '@/lib/notify'

export type Toast = { kind: string; text: unknown }

export function captureToasts(): Toast[] {
  const toasts: Toast[] = []
  for (const kind of ['success', 'error', 'warning'] as const) {
    vi.spyOn(notify, kind).mockImplementation((text) => {
      toasts.push({ kind, text })
      return 0
    })
  }
  return toasts
}

/** Waits for a toast whose text reads `text` and answers its title (the names it quotes stand in elements of their own). */
export function findToastText(text: string): Promise<HTMLElement> {
  return screen.findByText((_, el) => el !== null && el.matches('[data-sonner-toast] [data-title]') && el.textContent === text)
}
