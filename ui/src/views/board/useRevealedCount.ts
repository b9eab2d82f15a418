// A long card list drawn in steps: the first screenful with the answer, the rest a
// step per frame, so the board shows cards as soon as its data arrived instead of
// after every card of a large topic was built.
import { startTransition, useEffect, useState } from 'react'

export const FIRST_CARDS = 60
export const CARDS_PER_FRAME = 240

const nextFrame = (run: () => void): (() => void) => {
  if (typeof requestAnimationFrame === 'function') {
    const id = requestAnimationFrame(run)
    return () => cancelAnimationFrame(id)
  }
  const id = setTimeout(run, 0)
  return () => clearTimeout(id)
}

/**
 * How many of `total` items to draw now; starts over at the first screenful when `list` (the list's identity) changes.
 * `first` and `perFrame` suit the items' size (a screenful of them, and as many as a frame can build).
 */
export function useRevealedCount(total: number, list: unknown, first = FIRST_CARDS, perFrame = CARDS_PER_FRAME): number {
  const [state, setState] = useState({ list, shown: first })
  let shown = state.shown
  if (!Object.is(state.list, list)) {
    setState({ list, shown: first })
    shown = first
  }
  useEffect(() => {
    if (shown >= total) return
    // A step that can wait: drawn in slices between frames, so the rows already there
    // are painted and the page answers input meanwhile.
    return nextFrame(() => startTransition(() => setState((s) => ({ list: s.list, shown: s.shown + perFrame }))))
  }, [shown, total, perFrame])
  return Math.min(shown, total)
}
