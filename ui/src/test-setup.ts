import '@testing-library/jest-dom/vitest'
import { cleanup, configure } from '@testing-library/react'
import { createElement, type ComponentProps } from 'react'
import { toast } from 'sonner'
import { afterEach, vi } from 'vitest'
import { connectTransport } from '@/app/connectTransport'
import { answerConfirm } from '@/stores/confirmStore'
import { testTransport, unplugCore } from '@/test/mockCore'
import { guardWindowTransport, takeWindowReaches } from '@/test/windowGuard'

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

// The test's transport follows the page's stores, as the page's entry makes the
// window's. The window's own is a guard: a test that reaches for it fails.
connectTransport(testTransport)
guardWindowTransport()

afterEach(() => {
  answerConfirm(false)
  // The next test's Toaster would show every toast still standing.
  toast.dismiss()
  cleanup()
  unplugCore()
  delete window.webkit
  const reaches = takeWindowReaches()
  if (reaches.length) {
    throw new Error(`the test reached for the window's transport (${reaches.join('; ')}): hand the test's own in`)
  }
  localStorage.clear()
  document.documentElement.className = ''
})
