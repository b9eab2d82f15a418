import '@testing-library/jest-dom/vitest'

// jsdom has no ResizeObserver; layout libraries construct one on mount.
class NoopResizeObserver {
  observe() {}
  unobserve() {}
  disconnect() {}
}
globalThis.ResizeObserver ??= NoopResizeObserver as unknown as typeof ResizeObserver
