// A tooltip closes on Escape and, as every dismissable layer does, marks the key
// handled. Closing a hint is no action of its own: the page's keys still take that
// Escape (one press leaves batch mode even while the focused card shows its tooltip).
const passedOn = new WeakSet<Event>()

/** Marks `e` as handled only by a tooltip closing. */
export function markTooltipKey(e: Event) {
  passedOn.add(e)
}

/** Whether `e` was marked handled by someone other than a tooltip closing. */
export function handledElsewhere(e: { defaultPrevented: boolean }): boolean {
  return e.defaultPrevented && !passedOn.has(e as Event)
}
