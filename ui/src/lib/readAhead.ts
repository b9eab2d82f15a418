// Reads sent ahead of the view that makes them. When a workspace opens or a page
// is chosen, the page's first reads go out at once, together, while React still
// builds the page; the page's own call of the same command with the same
// arguments then takes the answer already on its way instead of asking again.
//
// Only reads may be sent ahead: the commands the core's table says change no file
// or only complete the workspace (contract.ts). An answer is taken once. It is dropped, untaken, by the next
// batch, by any command that writes (it may change what was read), by a drop
// (a new data version, another workspace: see app/connectTransport) and once its answer is older than
// READ_AHEAD_KEEP_MS: a page that did not ask by then asks afresh.
//
// `createReadAheads` makes one set of kept answers; each transport keeps its own
// (`Transport.readAheads`), which every command call over it routes through (commands.ts).

import { onlyReads } from './contract'

/** How long an arrived answer waits for its view. */
export const READ_AHEAD_KEEP_MS = 5000

/** Commands that only read, as the core's table says. */
export const isReadCommand = onlyReads

type Pending = { answer: Promise<unknown>; arrived: number | null }

const keyOf = (name: string, args: Record<string, unknown>) => `${name}\n${JSON.stringify(args)}`

export type ReadAheads = ReturnType<typeof createReadAheads>

/** A set of answers sent ahead, kept for their views. */
export function createReadAheads() {
  const pending = new Map<string, Pending>()
  let batchOpen = false

  /** Runs `send`, whose command calls become read-aheads (only reads may be sent so). */
  function send(batch: () => void) {
    pending.clear()
    batchOpen = true
    try {
      batch()
    } finally {
      batchOpen = false
    }
  }

  /**
   * The hook for every command call: inside `send` the call is kept for its view;
   * otherwise a kept answer of the same call is taken, or undefined says to send it now.
   */
  function route<R>(name: string, args: Record<string, unknown>, call: () => Promise<R>): Promise<R> | undefined {
    const key = keyOf(name, args)
    if (batchOpen) {
      if (!isReadCommand(name)) throw new Error(`${name} changes data and cannot be read ahead`)
      const entry: Pending = { answer: call(), arrived: null }
      const arrived = () => {
        entry.arrived = performance.now()
      }
      // A failure reaches the view that takes the answer (or no one).
      entry.answer.then(arrived, arrived)
      pending.set(key, entry)
      return entry.answer as Promise<R>
    }
    if (!isReadCommand(name)) {
      pending.clear()
      return undefined
    }
    const entry = pending.get(key)
    if (!entry) return undefined
    pending.delete(key)
    if (entry.arrived !== null && performance.now() - entry.arrived > READ_AHEAD_KEEP_MS) return undefined
    return entry.answer as Promise<R>
  }

  /** Drops every answer not yet taken. */
  const drop = () => pending.clear()

  return { send, route, drop }
}
