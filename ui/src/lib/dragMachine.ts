// The pointer-drag rules shared by the goal board and the topic board, as a pure
// step function: pointer-down arms a pending drag, a move of more than 4 px on
// either axis makes it active, and the release either was a click or drops the
// item on a zone other than its own. The boards wire pointer events to it and act
// on the effect it answers.

export const DRAG_THRESHOLD = 4

export type DragStart<T> = { item: T; source: string; x: number; y: number; pointerId: number }

export type DragState<T> =
  | { phase: 'idle' }
  | { phase: 'pending'; start: DragStart<T> }
  | { phase: 'active'; start: DragStart<T> }

export type DragInput<T> =
  | { type: 'down'; start: DragStart<T> }
  | { type: 'move'; x: number; y: number }
  /** zone: the drop-zone id under the pointer ('' or null when none). */
  | { type: 'up'; zone: string | null }
  | { type: 'cancel' }

export type DragEffect<T> =
  | { kind: 'none' }
  /** The drag just became active: capture the pointer. */
  | { kind: 'activate' }
  /** The pointer moved during an active drag: move the ghost, find the zone. */
  | { kind: 'track' }
  /** Released before the threshold: an ordinary click. */
  | { kind: 'click' }
  /** Released during an active drag over no zone, or over the item's own zone. */
  | { kind: 'end' }
  | { kind: 'drop'; zone: string; start: DragStart<T> }

export const IDLE: DragState<never> = { phase: 'idle' }

export function dragStep<T>(state: DragState<T>, input: DragInput<T>): [DragState<T>, DragEffect<T>] {
  switch (input.type) {
    case 'down':
      return [{ phase: 'pending', start: input.start }, { kind: 'none' }]
    case 'move':
      if (state.phase === 'pending') {
        const { x, y } = state.start
        if (Math.abs(input.x - x) > DRAG_THRESHOLD || Math.abs(input.y - y) > DRAG_THRESHOLD) {
          return [{ phase: 'active', start: state.start }, { kind: 'activate' }]
        }
        return [state, { kind: 'none' }]
      }
      return [state, { kind: state.phase === 'active' ? 'track' : 'none' }]
    case 'up':
      if (state.phase === 'pending') return [IDLE, { kind: 'click' }]
      if (state.phase === 'active') {
        const zone = input.zone
        if (!zone || zone === state.start.source) return [IDLE, { kind: 'end' }]
        return [IDLE, { kind: 'drop', zone, start: state.start }]
      }
      return [state, { kind: 'none' }]
    case 'cancel':
      return [IDLE, { kind: 'none' }]
  }
}

/** The drop-zone id at a point: the nearest element marked data-drop-zone; null when none or empty. */
export function zoneElementAt(x: number, y: number): HTMLElement | null {
  const hit = typeof document.elementFromPoint === 'function' ? document.elementFromPoint(x, y) : null
  const zone = hit?.closest<HTMLElement>('[data-drop-zone]') ?? null
  return zone && zone.dataset.dropZone ? zone : null
}

/** True when a pointer-down target lies inside a control that must not start a drag. */
export function inNoDrag(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest('[data-no-drag]') !== null
}
