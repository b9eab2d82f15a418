// A stand-in for the desktop program in unit tests: routes each call to a
// handler by name, records {cmd, args} exactly as sent, and rejects unknown names
// the way the core does.
import { vi } from 'vitest'

export type Handler = (args: Record<string, unknown>) => unknown
export type Call = { cmd: string; args: Record<string, unknown> }

export function mockCore(handlers: Record<string, Handler> = {}) {
  const calls: Call[] = []
  const postMessage = vi.fn(async (message: string) => {
    const { cmd, args } = JSON.parse(message) as Call
    calls.push({ cmd, args })
    const handler = handlers[cmd]
    if (!handler) {
      if (cmd.startsWith('plugin:')) return JSON.stringify({ ok: true, value: null })
      return JSON.stringify({ ok: false, error: `Command ${cmd} not found` })
    }
    try {
      const value = await handler(args)
      return JSON.stringify({ ok: true, value: value ?? null })
    } catch (e) {
      return JSON.stringify({ ok: false, error: typeof e === 'string' ? e : String(e) })
    }
  })
  window.webkit = { messageHandlers: { tesselog: { postMessage } } }
  return {
    calls,
    names: () => calls.map((c) => c.cmd),
    callsOf: (cmd: string) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    dispatch: (event: string, payload: unknown) => window.__tesselog__!.dispatch(event, payload),
  }
}

/** Resolves after pending promise callbacks have run. */
export const flush = () => new Promise<void>((r) => setTimeout(r, 0))

/**
 * An answer the test gives when it chooses. The handler's promise settles with it
 * whether the page's call reaches the core before or after `answer` (a call passes
 * the page's own queues first, so on a loaded machine it may arrive late).
 */
export function later<T = unknown>() {
  let answer!: (value: T) => void
  const promise = new Promise<T>((resolve) => (answer = resolve))
  return { handler: () => promise, answer }
}
