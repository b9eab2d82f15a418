// Where the focus goes when an action closes, disables or removes the control that
// has it. Left alone the browser drops it on the document's body, and the next Tab
// starts again at the title bar; here it goes, in this order, to
//   1. the control the action named with `handFocus` (it knows best: a panel that
//      replaces the button that asked for it, the card of a record left);
//   2. the control that opened what closed: a panel, form or popup marked
//      `data-focus-return` remembers what had the focus before the focus entered it;
//   3. the next row or card: a row (`data-focus-row`) of a list (`data-focus-rows`)
//      that went away hands the focus to the row now in its place, else the one
//      before, on the control at the same place in the row;
//   4. the page's main action (`data-main-action`, lowest value first).
// A control that may be drawn anew as another element (a button that a form
// replaces while open) is found again by its `data-focus-key`.
//
// The rule watches the page, so the pages only mark what they draw. It never takes
// the focus from where the user put it: it acts only when the focus is on nothing
// (or on a control that can no longer take it) and the control that had it is gone,
// disabled or hidden.

/** A control, a way to find it when the focus falls, or a selector. */
export type FocusTarget = Element | null | undefined | (() => Element | null | undefined) | string

/** Where a control was when it last had the focus: enough to find its successor once it is gone. */
type Place = {
  el: Element
  key: string | null
  row: Element | null
  rows: Element | null
  index: number
  next: Element | null
  prev: Element | null
  /** The control's place among its row's controls. */
  slot: number
  /** The panels it lies in, innermost first. */
  scopes: Element[]
}

// The toasts' list is one too: a toast closed from the keys gives the focus back to
// where it was before Tab reached the toasts.
const SCOPE = '[data-focus-return], [data-sonner-toaster]'
const ROW = '[data-focus-row]'
const ROWS = '[data-focus-rows]'
const CONTROLS =
  'button, a[href], input:not([type="hidden"]), select, textarea, [tabindex], [contenteditable="true"]'
/** How long an action's word on the focus holds when nothing falls (no timer: read when the focus falls). */
const HANDOFF_MS = 5000

/** Whether `el` can take the focus now: on the page, enabled, drawn, outside inert parts. */
export function canTakeFocus(el: Element | null | undefined): el is HTMLElement {
  if (!(el instanceof HTMLElement) || !el.isConnected) return false
  if ((el as HTMLButtonElement).disabled || el.closest('[inert]')) return false
  if (!el.matches(CONTROLS)) return false
  return shown(el)
}

function shown(el: Element): boolean {
  if (typeof (el as HTMLElement).checkVisibility === 'function') return (el as HTMLElement).checkVisibility({ visibilityProperty: true })
  // Without layout (tests): what the styles and attributes say.
  for (let e: Element | null = el; e; e = e.parentElement) {
    if (e.hasAttribute('hidden')) return false
    const s = getComputedStyle(e)
    if (s.display === 'none' || s.visibility === 'hidden') return false
  }
  return true
}

/** The controls of `box` a user can Tab to, in order (the box itself first when it is one). */
function controlsIn(box: Element): HTMLElement[] {
  const all = [box, ...box.querySelectorAll(CONTROLS)]
  return all.filter((el): el is HTMLElement => canTakeFocus(el) && (el as HTMLElement).tabIndex >= 0)
}

/** The rows of a list, its own only (not those of a list inside it). */
function rowsOf(list: Element): Element[] {
  return [...list.querySelectorAll(ROW)].filter((r) => r.parentElement?.closest(ROWS) === list)
}

function placeOf(el: Element): Place {
  const row = el.closest(ROW)
  const rows = row?.parentElement?.closest(ROWS) ?? null
  const list = rows ? rowsOf(rows) : []
  const index = row ? list.indexOf(row) : -1
  const scopes: Element[] = []
  for (let s = el.closest(SCOPE); s; s = s.parentElement?.closest(SCOPE) ?? null) scopes.push(s)
  return {
    el,
    key: el.getAttribute('data-focus-key'),
    row,
    rows,
    index,
    next: index >= 0 ? (list[index + 1] ?? null) : null,
    prev: index > 0 ? list[index - 1] : null,
    slot: row ? Math.max(0, controlsIn(row).indexOf(el as HTMLElement)) : 0,
    scopes,
  }
}

function byKey(key: string): HTMLElement | null {
  for (const el of document.querySelectorAll(`[data-focus-key="${CSS.escape(key)}"]`)) if (canTakeFocus(el)) return el
  return null
}

/** A control of `row` at the lost control's place in its row, else its first. */
function inRow(row: Element | null, slot: number): HTMLElement | null {
  if (!row) return null
  const controls = controlsIn(row)
  return controls[Math.min(slot, controls.length - 1)] ?? null
}

/** The control that takes the focus after `place`'s control, by rules 2 and 3 (`depth` bounds the openers' chain). */
function successor(place: Place, openers: WeakMap<Element, Place>, depth = 0): HTMLElement | null {
  if (canTakeFocus(place.el)) return place.el
  if (place.key) {
    const again = byKey(place.key)
    if (again) return again
  }
  if (depth < 4) {
    for (const scope of place.scopes) {
      if (scope.isConnected && shown(scope)) continue
      const opener = openers.get(scope)
      const found = opener && successor(opener, openers, depth + 1)
      if (found) return found
    }
  }
  if (place.rows?.isConnected) {
    const now = rowsOf(place.rows)
    const stays = (r: Element | null) => (r && now.includes(r) ? r : null)
    for (const row of [stays(place.row), stays(place.next), now[Math.min(place.index, now.length - 1)] ?? null, stays(place.prev)]) {
      const found = inRow(row, place.slot)
      if (found) return found
    }
  }
  return null
}

/** The page's main action that can take the focus (a list or tree marked so gives its first control). */
export function mainAction(): HTMLElement | null {
  const marked = [...document.querySelectorAll('[data-main-action]')]
    .map((el, i) => ({ el, rank: Number(el.getAttribute('data-main-action')) || 0, i }))
    .sort((a, b) => a.rank - b.rank || a.i - b.i)
  for (const { el } of marked) {
    const found = canTakeFocus(el) ? el : controlsIn(el)[0]
    if (found) return found
  }
  return null
}

/** The event an action's word travels by to the rule that watches the page (this module keeps no state). */
const HAND_FOCUS = 'tesselog:hand-focus'

/**
 * Said by an action that is about to close, disable or remove the focused control:
 * if the focus then falls, it goes to `target` (when it can take it; else the rule
 * goes on as usual). The word holds until the focus falls, the user presses a key
 * or a pointer, or a few seconds pass.
 */
export function handFocus(target: FocusTarget) {
  document.dispatchEvent(new CustomEvent<FocusTarget>(HAND_FOCUS, { detail: target }))
}

function resolveTarget(t: FocusTarget): HTMLElement | null {
  const el = typeof t === 'function' ? t() : typeof t === 'string' ? document.querySelector(t) : t
  if (!el) return null
  return canTakeFocus(el) ? el : (controlsIn(el)[0] ?? null)
}

/**
 * Starts watching the page (the frame calls it once); answers the function that
 * stops it. `onMoved`, for tests, hears each move the rule makes.
 */
export function startFocusRule(onMoved?: (to: HTMLElement) => void): () => void {
  const openers = new WeakMap<Element, Place>()
  let current: Place | null = null
  let scheduled = false
  let handoff: { target: FocusTarget; at: number } | null = null
  const handoffTarget = () => {
    const h = handoff
    handoff = null
    return h && performance.now() - h.at <= HANDOFF_MS ? resolveTarget(h.target) : null
  }
  const onHandFocus = (e: Event) => (handoff = { target: (e as CustomEvent<FocusTarget>).detail, at: performance.now() })

  const onFocusIn = (e: FocusEvent) => {
    const el = e.target
    if (!(el instanceof Element) || el === document.body) return
    const before = current
    current = placeOf(el)
    // A panel remembers what had the focus when the focus first came into it.
    if (before) for (const scope of current.scopes) if (!openers.has(scope) && !scope.contains(before.el)) openers.set(scope, before)
  }

  const check = () => {
    scheduled = false
    const active = document.activeElement
    if (active && active !== document.body && canTakeFocus(active)) {
      // Rows move; what is known of the focused control's neighbours follows them.
      if (current && active === current.el) current = placeOf(active)
      return
    }
    if (!current) return
    // The user put the focus on nothing (a click beside every control): leave it there.
    if (canTakeFocus(current.el) && active !== current.el) return
    const target = handoffTarget() ?? successor(current, openers) ?? mainAction()
    if (!target || target === active) return
    target.focus()
    onMoved?.(target)
  }

  const schedule = () => {
    if (scheduled) return
    scheduled = true
    // After the closing parts' own hand-back of the focus (a dialog returns it to its
    // trigger on the next task) and after the new state is drawn.
    setTimeout(() => {
      if (typeof requestAnimationFrame === 'function' && document.visibilityState === 'visible') requestAnimationFrame(check)
      else check()
    }, 0)
  }

  const onFocusOut = (e: FocusEvent) => {
    if (e.relatedTarget === null) schedule()
  }
  const dropHandoff = () => (handoff = null)

  const observer = new MutationObserver(schedule)
  observer.observe(document.body, {
    subtree: true,
    childList: true,
    attributes: true,
    attributeFilter: ['disabled', 'hidden', 'inert', 'class', 'style'],
  })
  document.addEventListener(HAND_FOCUS, onHandFocus)
  document.addEventListener('focusin', onFocusIn, true)
  document.addEventListener('focusout', onFocusOut, true)
  document.addEventListener('keydown', dropHandoff, true)
  document.addEventListener('pointerdown', dropHandoff, true)
  return () => {
    observer.disconnect()
    document.removeEventListener(HAND_FOCUS, onHandFocus)
    document.removeEventListener('focusin', onFocusIn, true)
    document.removeEventListener('focusout', onFocusOut, true)
    document.removeEventListener('keydown', dropHandoff, true)
    document.removeEventListener('pointerdown', dropHandoff, true)
  }
}
