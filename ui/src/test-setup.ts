import '@testing-library/jest-dom/vitest'
import { cleanup, configure } from '@testing-library/react'
import { afterEach } from 'vitest'
import { answerConfirm } from '@/stores/confirmStore'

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

afterEach(() => {
  answerConfirm(false)
  cleanup()
  delete window.webkit
  localStorage.clear()
  document.documentElement.className = ''
})
