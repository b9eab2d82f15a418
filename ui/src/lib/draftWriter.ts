// The order in which the workspace's draft is written: one write in flight, the
// newest text queued behind it (older queued texts are dropped); writes can be held
// while a save or a removal of the draft runs; and a delayed write that repeats the
// latest text a while after the last change. The clock and the write are given, so
// tests drive it without the page; so is what a write goes to (`To`: the page names
// the workspace and the transport that reaches it).

import { isLateReply } from './ipc'

export type Timers = {
  setTimeout: (run: () => void, ms: number) => unknown
  clearTimeout: (id: unknown) => void
}

export const browserTimers: Timers = {
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (id) => clearTimeout(id as ReturnType<typeof setTimeout>),
}

export type DraftWriterDeps<To> = {
  write: (to: To, text: string) => Promise<unknown>
  /** Called on a failed write, but once per run of failures (the next change tries again). */
  onFailure: (error: unknown) => void
  timers?: Timers
}

/** What `release` asks for: never write ('drop'), write when the text changed while held, or write in any case. */
export type Rewrite = 'drop' | 'changed' | 'always'

export type DraftWriter<To> = ReturnType<typeof createDraftWriter<To>>

export function createDraftWriter<To>({ write, onFailure, timers = browserTimers }: DraftWriterDeps<To>) {
  type Write = { to: To; text: string }
  let inFlight: Promise<void> | null = null
  let queued: Write | null = null
  let held = false
  // A change came while writes were held: the text is written once they are released.
  let changedWhileHeld = false
  // The last write failed and the user was told; the next failure of the run stays quiet.
  let failureShown = false
  let delayed: unknown = null

  function send(next: Write) {
    inFlight = write(next.to, next.text)
      .then(
        () => {
          failureShown = false
        },
        (e: unknown) => {
          // The workspace closed meanwhile: nobody is told, and the next failure still is.
          if (isLateReply(e) || failureShown) return
          failureShown = true
          onFailure(e)
        },
      )
      .then(() => {
        const after = queued
        queued = null
        if (after && !held) send(after)
        else inFlight = null
      })
  }

  const writer = {
    /** Writes the text in order: the newest text wins, older queued texts are dropped. */
    write(to: To, text: string) {
      if (held) {
        changedWhileHeld = true
        return
      }
      if (inFlight) queued = { to, text }
      else send({ to, text })
    },

    /** Runs `run` after `ms`, replacing a delayed write not yet run. */
    writeLater(run: () => void, ms: number) {
      writer.cancelDelayed()
      delayed = timers.setTimeout(() => {
        delayed = null
        run()
      }, ms)
    },

    cancelDelayed() {
      if (delayed !== null) timers.clearTimeout(delayed)
      delayed = null
    },

    /** Stops writes and waits for the one in flight, so a removal of the draft is final. */
    async hold() {
      writer.cancelDelayed()
      held = true
      changedWhileHeld = false
      queued = null
      while (inFlight) await inFlight
    },

    /** Lets writes go again; true when the editor's text is to be written now (see `Rewrite`). */
    release(rewrite: Rewrite): boolean {
      held = false
      const again = rewrite === 'always' || (rewrite === 'changed' && changedWhileHeld)
      changedWhileHeld = false
      return again
    },

    /** A write is in flight, queued or delayed. */
    pending: () => delayed !== null || inFlight !== null || queued !== null,
  }
  return writer
}
