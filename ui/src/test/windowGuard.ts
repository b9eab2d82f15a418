// In unit tests the window's transport is a guard: every reach for it (an action
// or a view calling `windowTransport()` instead of using the transport handed to
// it) throws and is noted, and the test set-up fails the test that made one.
import type { Transport } from '@/lib/ipc'

const reaches: string[] = []

function reach(what: string): never {
  reaches.push(what)
  throw new Error(`${what} over the window's transport: use the transport handed in`)
}

const guard: Transport = {
  invoke: (cmd) => reach(`invoke ${cmd}`),
  listen: (event) => reach(`listen ${event}`),
  emit: (event) => reach(`emit ${event}`),
  dispatch: (event) => reach(`dispatch ${event}`),
  showWorkspace: () => reach('showWorkspace'),
  workspaceLeft: () => reach('workspaceLeft'),
  registerPendingWork: () => reach('registerPendingWork'),
  isSettled: () => reach('isSettled'),
  get readAheads(): Transport['readAheads'] {
    return reach('readAheads')
  },
}

/** Puts the guard in the window's place (`windowTransport()` then returns it). */
export function guardWindowTransport() {
  window.__tesselogTransport__ = guard
  delete window.__tesselog__
}

/** The reaches for the window's transport since the last call, and forgets them. */
export function takeWindowReaches(): string[] {
  return reaches.splice(0)
}

/** Runs `body` with the window's transport made afresh on first use, then puts the guard back. */
export async function withWindowTransport(body: () => Promise<void> | void) {
  delete window.__tesselogTransport__
  try {
    await body()
  } finally {
    guardWindowTransport()
  }
}
