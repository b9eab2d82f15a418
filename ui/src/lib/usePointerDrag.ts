// Wires pointer events to the drag step function for a board: chips call begin()
// on pointer-down, the board container gets the returned handlers. The ghost and
// the hovered zone are state for drawing; the machine itself lives in a ref so a
// burst of moves never reads a stale phase.
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react'
import { dragStep, IDLE, inNoDrag, zoneElementAt, type DragInput, type DragStart, type DragState } from './dragMachine'

export type Ghost<T> = { x: number; y: number; item: T; overZone: boolean }

export type PointerDragOptions<T> = {
  onDrop: (zone: string, start: DragStart<T>) => void
  /** Each move of an active drag, with the zone element under the pointer. */
  onTrack?: (y: number, zone: HTMLElement | null) => void
  /** The drag ended (drop, release elsewhere or cancel). */
  onStop?: () => void
}

export function usePointerDrag<T>(options: PointerDragOptions<T>) {
  const machine = useRef<DragState<T>>(IDLE)
  const opts = useRef(options)
  useEffect(() => {
    opts.current = options
  })
  const justDragged = useRef(false)
  const [ghost, setGhost] = useState<Ghost<T> | null>(null)
  const [hovered, setHovered] = useState<string | null>(null)
  const [activeItem, setActiveItem] = useState<T | null>(null)

  const run = useCallback((input: DragInput<T>) => {
    const [next, effect] = dragStep(machine.current, input)
    machine.current = next
    return effect
  }, [])

  const clear = useCallback(() => {
    setGhost(null)
    setHovered(null)
    setActiveItem(null)
    opts.current.onStop?.()
  }, [])

  const begin = useCallback(
    (e: ReactPointerEvent, item: T, source: string) => {
      if (inNoDrag(e.target)) return
      e.stopPropagation()
      e.preventDefault()
      justDragged.current = false
      run({ type: 'down', start: { item, source, x: e.clientX, y: e.clientY, pointerId: e.pointerId } })
    },
    [run],
  )

  const onPointerMove = useCallback(
    (e: ReactPointerEvent<HTMLElement>) => {
      const effect = run({ type: 'move', x: e.clientX, y: e.clientY })
      if (effect.kind === 'none') return
      if (machine.current.phase !== 'active') return
      if (effect.kind === 'activate') {
        try {
          e.currentTarget.setPointerCapture(e.pointerId)
        } catch {
          // A pointer that cannot be captured still drags while it stays over the board.
        }
        setActiveItem(machine.current.start.item)
      }
      const zone = zoneElementAt(e.clientX, e.clientY)
      setGhost({ x: e.clientX, y: e.clientY, item: machine.current.start.item, overZone: zone !== null })
      setHovered(zone?.dataset.dropZone ?? null)
      opts.current.onTrack?.(e.clientY, zone)
    },
    [run],
  )

  const onPointerUp = useCallback(
    (e: ReactPointerEvent<HTMLElement>) => {
      if (machine.current.phase === 'idle') return
      try {
        e.currentTarget.releasePointerCapture(e.pointerId)
      } catch {
        // Nothing was captured.
      }
      const wasActive = machine.current.phase === 'active'
      const zone = wasActive ? (zoneElementAt(e.clientX, e.clientY)?.dataset.dropZone ?? null) : null
      const effect = run({ type: 'up', zone })
      if (!wasActive) return
      justDragged.current = true
      clear()
      if (effect.kind === 'drop') opts.current.onDrop(effect.zone, effect.start)
    },
    [run, clear],
  )

  const onPointerCancel = useCallback(
    (e: ReactPointerEvent<HTMLElement>) => {
      try {
        e.currentTarget.releasePointerCapture(e.pointerId)
      } catch {
        // Nothing was captured.
      }
      run({ type: 'cancel' })
      clear()
    },
    [run, clear],
  )

  /** True once after a drag ended: the click that follows a drop is not a card click. */
  const consumeJustDragged = useCallback(() => {
    const was = justDragged.current
    justDragged.current = false
    return was
  }, [])

  return {
    begin,
    ghost,
    hovered,
    activeItem,
    consumeJustDragged,
    handlers: { onPointerMove, onPointerUp, onPointerCancel },
  }
}
