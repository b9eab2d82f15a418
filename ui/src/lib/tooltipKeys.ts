// A tooltip closes on Escape and, as every dismissable layer does, marks the key
// handled. Closing a hint is no action of its own: the page's keys still take that
// Escape (one press leaves batch mode even while the focused card shows its tooltip).
// The mark is kept on the event itself, which lives as long as its dispatch.
const PASSED_ON = Symbol('handled only by a tooltip closing')

type Marked = { [PASSED_ON]?: true }

/** Marks `e` as handled only by a tooltip closing. */
export function markTooltipKey(e: Event) {
  ;(e as Event & Marked)[PASSED_ON] = true
}

/** Whether `e` was marked handled by someone other than a tooltip closing. */
export function handledElsewhere(e: { defaultPrevented: boolean }): boolean {
  return e.defaultPrevented && (e as Marked)[PASSED_ON] !== true
}
