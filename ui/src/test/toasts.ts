// Collects the page's toasts (success, error, warning) as {kind, text}, in order.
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
