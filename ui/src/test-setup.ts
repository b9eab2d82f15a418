import '@testing-library/jest-dom/vitest'
import { cleanup, configure } from '@testing-library/react'
import { createElement, type ComponentProps } from 'react'
import { toast } from 'sonner'
import { afterEach, vi } from 'vitest'
import { connectTransport } from '@/app/connectTransport'
import { windowTransport } from '@/lib/ipc'
import { answerConfirm } from '@/stores/confirmStore'

// A toast stays until its test ends. On the page it goes after a few seconds; a
// loaded machine can take that long between showing one and a test looking at it.
vi.mock('sonner', async (importOriginal) => {
  const sonner = await importOriginal<typeof import('sonner')>()
  const Toaster = (props: ComponentProps<typeof sonner.Toaster>) => createElement(sonner.Toaster, { ...props, duration: Infinity })
  return { ...sonner, Toaster }
})

// waitFor and findBy* wait on a condition; a loaded machine may need longer than
// their one-second default.
configure({ asyncUtilTimeout: 10_000 })

// jsdom has no ResizeObserver; layout libraries construct one on mount.
class NoopResizeObserver {
  observe() {}
  unobserve() {}
  disconnect() {}
}
globalThis.ResizeObserver ??= NoopResizeObserver as unknown as typeof ResizeObserver

// jsdom has no matchMedia; tests that need the system scheme replace it.
if (typeof window !== 'undefined' && !window.matchMedia) {
  window.matchMedia = ((query: string) => ({
    matches: false,
    media: query,
    onchange: null,
    addEventListener() {},
    removeEventListener() {},
    addListener() {},
    removeListener() {},
    dispatchEvent: () => false,
  })) as unknown as typeof window.matchMedia
}

// The window's transport follows the page's stores, as the page's entry makes it.
connectTransport(windowTransport())

afterEach(() => {
  answerConfirm(false)
  // The next test's Toaster would show every toast still standing.
  toast.dismiss()
  cleanup()
  delete window.webkit
  localStorage.clear()
  document.documentElement.className = ''
})
