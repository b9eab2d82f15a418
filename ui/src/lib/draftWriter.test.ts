import { describe, expect, it } from 'vitest'
import { createDraftWriter, type Timers } from './draftWriter'

/** A write that answers when the test says so. */
function controlledWrites() {
  const calls: { root: string; text: string; settle: (ok: boolean) => void }[] = []
  const write = (root: string, text: string) =>
    new Promise<void>((resolve, reject) => calls.push({ root, text, settle: (ok) => (ok ? resolve() : reject(new Error(`no ${text}`))) }))
  return { calls, write }
}

/** Timers run by hand: `fire()` runs whatever is due. */
function manualTimers() {
  const due = new Map<number, () => void>()
  let next = 0
  const timers: Timers = {
    setTimeout: (run) => {
      due.set(++next, run)
      return next
    },
    clearTimeout: (id) => void due.delete(id as number),
  }
  const fire = () => {
    const runs = [...due.values()]
    due.clear()
    runs.forEach((r) => r())
  }
  return { timers, fire, count: () => due.size }
}

const flush = () => new Promise((r) => setTimeout(r, 0))

describe('draft writer', () => {
  it('keeps one write in flight and sends only the newest queued text after it', async () => {
    const w = controlledWrites()
    const writer = createDraftWriter({ write: w.write, onFailure: () => {} })
    writer.write('/w', 'a')
    writer.write('/w', 'ab')
    writer.write('/w', 'abc')
    expect(w.calls.map((c) => c.text)).toEqual(['a'])
    w.calls[0].settle(true)
    await flush()
    expect(w.calls.map((c) => c.text)).toEqual(['a', 'abc'])
    expect(writer.pending()).toBe(true)
    w.calls[1].settle(true)
    await flush()
    expect(writer.pending()).toBe(false)
  })

  it('reports a run of failures once, and again after a write succeeded', async () => {
    const w = controlledWrites()
    const failures: string[] = []
    const writer = createDraftWriter({ write: w.write, onFailure: (e) => failures.push(String(e)) })
    for (const [text, ok] of [['a', false], ['b', false], ['c', true], ['d', false]] as const) {
      writer.write('/w', text)
      w.calls.at(-1)!.settle(ok)
      await flush()
    }
    expect(failures).toEqual(['Error: no a', 'Error: no d'])
  })

  it('holds writes until released: waits for the one in flight, drops the queued one, and says whether to write again', async () => {
    const w = controlledWrites()
    const writer = createDraftWriter({ write: w.write, onFailure: () => {} })
    writer.write('/w', 'a')
    writer.write('/w', 'queued')
    let held = false
    const holding = writer.hold().then(() => (held = true))
    await flush()
    expect(held).toBe(false)
    w.calls[0].settle(true)
    await holding
    expect(w.calls.map((c) => c.text)).toEqual(['a'])
    expect(writer.release('changed')).toBe(false)

    await writer.hold()
    writer.write('/w', 'typed while held')
    expect(w.calls).toHaveLength(1)
    expect(writer.release('changed')).toBe(true)
    await writer.hold()
    writer.write('/w', 'typed again')
    expect(writer.release('drop')).toBe(false)
    expect(writer.release('always')).toBe(true)
  })

  it('runs the delayed write once, after its delay, and not when cancelled or replaced', () => {
    const t = manualTimers()
    const writer = createDraftWriter({ write: () => Promise.resolve(), onFailure: () => {}, timers: t.timers })
    const ran: string[] = []
    writer.writeLater(() => ran.push('first'), 800)
    writer.writeLater(() => ran.push('second'), 800)
    expect(t.count()).toBe(1)
    expect(writer.pending()).toBe(true)
    t.fire()
    expect(ran).toEqual(['second'])
    expect(writer.pending()).toBe(false)
    writer.writeLater(() => ran.push('cancelled'), 800)
    writer.cancelDelayed()
    t.fire()
    expect(ran).toEqual(['second'])
  })
})
