// A stand-in for the desktop program in unit tests: routes each call to a
// handler by name, records {cmd, args} exactly as sent, and rejects unknown names
// the way the core does. The calls come over the test's own transport
// (`testTransport`), which the test hands to actions and the test render
// (`@/test/render`) hands down to the views; nothing goes over the window's.
import { expect, vi } from 'vitest'
import { CommandError, createTransport, type ErrorKind } from '@/lib/ipc'

export type Handler = (args: Record<string, unknown>) => unknown
export type Call = { cmd: string; args: Record<string, unknown> }

type Post = (message: string) => Promise<unknown>

// Where the test's transport posts: the core of the last mockCore() call of the
// running test (none between tests: a call then fails as one without a host).
let core: Post | undefined

/** The transport of this test file: the page's calls in its tests go over it, to the core mockCore() sets up. */
export const testTransport = createTransport({ post: () => (core ? { postMessage: core } : undefined) })

/** Another transport of the test's own to the same core, bound to no workspace (any root may be named). */
export function looseTransport() {
  return createTransport({ post: () => (core ? { postMessage: core } : undefined) })
}

/** Takes the core away; the test set-up calls it after each test. */
export function unplugCore() {
  core = undefined
}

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
      if (e instanceof Refusal) return JSON.stringify({ ok: false, error: e.text, kind: e.kind, ...(e.steps ? { steps: e.steps } : {}) })
      return JSON.stringify({ ok: false, error: typeof e === 'string' ? e : String(e) })
    }
  })
  core = postMessage
  return {
    calls,
    names: () => calls.map((c) => c.cmd),
    callsOf: (cmd: string) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    /** The transport the calls come over, to hand to an action. */
    transport: testTransport,
    /** Sends the page an event from the program, over the test's transport. */
    dispatch: (event: string, payload: unknown) => testTransport.dispatch(event, payload),
  }
}

/** What a handler throws to refuse a call with a kind and steps, as the core does (a thrown text has none). */
export class Refusal {
  readonly kind: ErrorKind
  readonly text: string
  /** The steps the core names (none: the text is the one step). */
  readonly steps?: string[]
  constructor(kind: ErrorKind, text: string, steps?: string[]) {
    this.kind = kind
    this.text = text
    this.steps = steps
  }
}

/** The options of a failure toast made from a rejection: they hand the rejection over as its cause. */
export const fromRejection = () => expect.objectContaining({ cause: expect.any(CommandError) })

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
