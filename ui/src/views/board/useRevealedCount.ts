// A long card list drawn in steps: the first screenful with the answer, the rest a
// step per frame, so the board shows cards as soon as its data arrived instead of
// after every card of a large topic was built.
import { useEffect, useState } from 'react'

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

/** How many of `total` items to draw now; starts over at the first screenful when `list` (the list's identity) changes. */
export function useRevealedCount(total: number, list: unknown): number {
  const [state, setState] = useState({ list, shown: FIRST_CARDS })
  let shown = state.shown
  if (!Object.is(state.list, list)) {
    setState({ list, shown: FIRST_CARDS })
    shown = FIRST_CARDS
  }
  useEffect(() => {
    if (shown >= total) return
    return nextFrame(() => setState((s) => ({ list: s.list, shown: s.shown + CARDS_PER_FRAME })))
  }, [shown, total])
  return Math.min(shown, total)
}
