// What the pointer and the keys do to the graph canvas: gestures and selection
// through the keys, on the scene and the view the renderer holds (its `host`).
//
// Pointer: a press on a node drags it once the pointer moved past a few pixels (a
// plain click only selects it); a press on an edge selects it; a press on empty
// space pans, and a click there clears the selection; the wheel zooms about the
// pointer; the pointer over a node or an edge tells the host.
//
// Keys, while the canvas has the focus: an arrow selects the nearest node that
// way; Tab and Shift+Tab step through the selected node's edges (and on out of the
// canvas past the last); Enter confirms a selected unconfirmed edge and Delete
// deletes a selected edge (both through the page); Shift+arrows move the selected
// node, sent as one move once Shift is let go; Escape clears the selection.
import type { Position } from './graphModel'
import { ARROWS, nearestInDirection, nearestNode, stepEdge } from './graphKeys'
import type { GraphScene } from './graphScene'

/** Pixels the pointer must move before a press on a node becomes a drag. */
export const DRAG_THRESHOLD = 4
/** Screen pixels a node moves for each Shift+arrow. */
export const KEY_MOVE_PX = 10

export type InteractionHandlers = {
  /** A node was dragged (or moved with the keys) and let go; `grabbed` is where it was when the move began. */
  onRelease: (nodeId: string, grabbed: Position, released: Position) => void
  /** Enter on a selected unconfirmed edge. */
  onConfirmEdge?: (edgeId: string) => void
  /** Delete on a selected edge. */
  onDeleteEdge?: (edgeId: string) => void
}

/** What the interaction needs of the renderer: the view, the selection, and the changes it asks for. */
export type InteractionHost = {
  handlers: () => InteractionHandlers
  zoom: () => number
  size: () => { width: number; height: number }
  /** Canvas pixels → graph units. */
  toWorld: (sx: number, sy: number) => Position
  nodeAt: (sx: number, sy: number) => number
  edgeAt: (sx: number, sy: number) => number
  selection: () => { node: number; edge: number }
  select: (node: number, edge: number) => void
  panBy: (dx: number, dy: number) => void
  zoomAt: (k: number, sx: number, sy: number) => void
  moveNode: (i: number, x: number, y: number) => void
  stopAnimation: () => void
  setHovered: (node: number) => void
  setHoveredEdge: (edge: number) => void
  keepInView: (node: number) => void
}

type Press = { kind: 'node'; index: number; sx: number; sy: number; grabbed: Position; dragging: boolean } | { kind: 'pan' | 'edge'; index: number; sx: number; sy: number; moved: boolean }

/** What the interaction holds by id while a new scene comes in. */
export type Carried = { press: Press | null; pressedId?: string; dragged: Position | null; anchorId?: string }

export class GraphInteraction {
  private press: Press | null = null
  /** The node whose edges Tab steps through, or -1. */
  private anchor = -1
  /** A node being moved with Shift+arrows: where it was when the move began. */
  private keyMove: { index: number; grabbed: Position } | null = null

  constructor(
    private readonly canvas: HTMLCanvasElement,
    private readonly g: GraphScene,
    private readonly host: InteractionHost,
  ) {
    canvas.addEventListener('mousedown', this.onDown)
    canvas.addEventListener('wheel', this.onWheel, { passive: false })
    canvas.addEventListener('mouseleave', this.onLeave)
    canvas.addEventListener('keydown', this.onKeyDown)
    canvas.addEventListener('keyup', this.onKeyUp)
    canvas.addEventListener('blur', this.onBlur)
    window.addEventListener('mousemove', this.onMove)
    window.addEventListener('mouseup', this.onUp)
  }

  destroy() {
    this.canvas.removeEventListener('mousedown', this.onDown)
    this.canvas.removeEventListener('wheel', this.onWheel)
    this.canvas.removeEventListener('mouseleave', this.onLeave)
    this.canvas.removeEventListener('keydown', this.onKeyDown)
    this.canvas.removeEventListener('keyup', this.onKeyUp)
    this.canvas.removeEventListener('blur', this.onBlur)
    window.removeEventListener('mousemove', this.onMove)
    window.removeEventListener('mouseup', this.onUp)
  }

  // ---- a new scene ----

  /** Before the scene changes: a move with the keys is sent, and what a press and the anchor hold is kept by id. */
  beforeScene(): Carried {
    this.endKeyMove()
    const { scene, xs, ys } = this.g
    const press = this.press
    return {
      press,
      pressedId: press?.kind === 'node' ? scene.nodes[press.index]?.id : press?.kind === 'edge' ? scene.edges[press.index]?.id : undefined,
      dragged: press?.kind === 'node' && press.dragging ? { x: xs[press.index], y: ys[press.index] } : null,
      anchorId: this.anchor >= 0 ? scene.nodes[this.anchor]?.id : undefined,
    }
  }

  /**
   * On the new scene: a node keeps being dragged where the pointer holds it, and a
   * press on a node that is gone ends; a press on an edge that is gone is one on
   * empty space. The pointer may be down when the analysis comes in.
   */
  afterScene({ press, pressedId, dragged, anchorId }: Carried) {
    this.anchor = anchorId !== undefined ? (this.g.nodeIndex.get(anchorId) ?? -1) : -1
    this.press = null
    if (!press || press.kind === 'pan') {
      this.press = press
      return
    }
    if (press.kind === 'edge') {
      const edge = pressedId === undefined ? undefined : this.g.edgeIndex.get(pressedId)
      this.press = edge === undefined ? { ...press, kind: 'pan', index: -1 } : { ...press, index: edge }
      return
    }
    const node = pressedId === undefined ? undefined : this.g.nodeIndex.get(pressedId)
    if (node === undefined) return
    if (dragged) this.g.moveNode(node, dragged.x, dragged.y)
    this.press = { ...press, index: node }
  }

  /** The selection changed (here or from the page): the node whose edges Tab steps through follows it. */
  selected(node: number, edge: number) {
    if (node >= 0) this.anchor = node
    else if (edge >= 0 && this.anchor !== this.g.ea[edge] && this.anchor !== this.g.eb[edge]) this.anchor = this.g.ea[edge]
    else if (edge < 0) this.anchor = -1
  }

  // ---- keys ----

  private readonly onKeyDown = (e: KeyboardEvent) => {
    if (e.altKey || e.ctrlKey || e.metaKey) return
    const dir = ARROWS[e.key]
    if (dir && e.shiftKey) {
      e.preventDefault()
      this.keyMoveBy(dir[0], dir[1])
      return
    }
    this.endKeyMove()
    if (dir) {
      e.preventDefault()
      this.keySelect(dir[0], dir[1])
      return
    }
    const { node, edge } = this.host.selection()
    const handlers = this.host.handlers()
    switch (e.key) {
      case 'Tab':
        if (this.keyStepEdge(e.shiftKey)) e.preventDefault()
        return
      case 'Escape':
        if (node < 0 && edge < 0) return
        e.preventDefault()
        e.stopPropagation()
        this.host.select(-1, -1)
        return
      case 'Enter':
        if (edge < 0 || this.g.confirmed[edge] === 1) return
        e.preventDefault()
        handlers.onConfirmEdge?.(this.g.scene.edges[edge].id)
        return
      case 'Delete':
        if (edge < 0) return
        e.preventDefault()
        handlers.onDeleteEdge?.(this.g.scene.edges[edge].id)
        return
    }
  }

  private readonly onKeyUp = (e: KeyboardEvent) => {
    if (e.key === 'Shift') this.endKeyMove()
  }

  private readonly onBlur = () => this.endKeyMove()

  /** An arrow: the nearest node that way from the selection (none selected: the node nearest the view's middle). */
  private keySelect(dx: number, dy: number) {
    const { xs, ys } = this.g
    const selected = this.host.selection().node
    const from = selected >= 0 ? selected : this.anchor
    let next: number
    if (from >= 0) next = nearestInDirection(xs, ys, xs[from], ys[from], dx, dy, from)
    else {
      const { width, height } = this.host.size()
      const middle = this.host.toWorld(width / 2, height / 2)
      next = nearestNode(xs, ys, middle.x, middle.y)
    }
    if (next < 0) return
    this.host.select(next, -1)
    this.host.keepInView(next)
  }

  /** Tab among the anchor node's edges; answers whether it stayed in the canvas. */
  private keyStepEdge(back: boolean): boolean {
    const a = this.anchor
    const { node, edge } = this.host.selection()
    if (a < 0 || (node < 0 && edge < 0)) return false
    const to = stepEdge(this.g.edgesOf(a), node === a ? -1 : edge, back)
    if (to === 'leave') return false
    if (to === 'node') this.host.select(a, -1)
    else {
      this.host.select(-1, to)
      this.anchor = a
    }
    return true
  }

  /** Shift+arrow: the selected node a few pixels that way. */
  private keyMoveBy(dx: number, dy: number) {
    const i = this.host.selection().node
    if (i < 0) return
    const { xs, ys } = this.g
    if (!this.keyMove) this.keyMove = { index: i, grabbed: { x: xs[i], y: ys[i] } }
    const step = KEY_MOVE_PX / this.host.zoom()
    this.host.moveNode(i, xs[i] + dx * step, ys[i] + dy * step)
    this.host.keepInView(i)
  }

  /** Ends a move made with the keys: sent as a drag's release is. */
  private endKeyMove() {
    const move = this.keyMove
    if (!move) return
    this.keyMove = null
    const i = move.index
    this.g.reindex()
    this.host.handlers().onRelease(this.g.scene.nodes[i].id, move.grabbed, { x: this.g.xs[i], y: this.g.ys[i] })
  }

  // ---- pointer ----

  private local(e: MouseEvent) {
    const box = this.canvas.getBoundingClientRect()
    return { x: e.clientX - box.left, y: e.clientY - box.top }
  }

  private readonly onDown = (e: MouseEvent) => {
    if (e.button !== 0) return
    e.preventDefault()
    // The press is kept from the page (no text selection), so the canvas takes the focus itself: keys then act on what was clicked.
    this.canvas.focus({ preventScroll: true })
    this.host.stopAnimation()
    this.host.setHovered(-1)
    const p = this.local(e)
    const node = this.host.nodeAt(p.x, p.y)
    if (node >= 0) {
      this.press = { kind: 'node', index: node, sx: p.x, sy: p.y, grabbed: { x: this.g.xs[node], y: this.g.ys[node] }, dragging: false }
      return
    }
    const edge = this.host.edgeAt(p.x, p.y)
    this.press = { kind: edge >= 0 ? 'edge' : 'pan', index: edge, sx: p.x, sy: p.y, moved: false }
  }

  private readonly onMove = (e: MouseEvent) => {
    const press = this.press
    const p = this.local(e)
    if (!press) {
      const over = e.target === this.canvas
      const node = over ? this.host.nodeAt(p.x, p.y) : -1
      this.host.setHovered(node)
      this.host.setHoveredEdge(over && node < 0 ? this.host.edgeAt(p.x, p.y) : -1)
      return
    }
    const far = Math.hypot(p.x - press.sx, p.y - press.sy) > DRAG_THRESHOLD
    if (press.kind === 'node') {
      if (!press.dragging && !far) return
      press.dragging = true
      const w = this.host.toWorld(p.x, p.y)
      const start = this.host.toWorld(press.sx, press.sy)
      this.host.moveNode(press.index, press.grabbed.x + w.x - start.x, press.grabbed.y + w.y - start.y)
      return
    }
    if (!press.moved && !far) return
    press.moved = true
    this.host.panBy(p.x - press.sx, p.y - press.sy)
    press.sx = p.x
    press.sy = p.y
  }

  private readonly onUp = () => {
    const press = this.press
    this.press = null
    if (!press) return
    if (press.kind === 'node') {
      const i = press.index
      if (press.dragging) {
        // The edges of the moved node go back into the grid at their new place.
        this.g.reindex()
        this.host.handlers().onRelease(this.g.scene.nodes[i].id, press.grabbed, { x: this.g.xs[i], y: this.g.ys[i] })
      }
      this.host.select(i, -1)
      return
    }
    if (press.moved) return
    this.host.select(-1, press.kind === 'edge' ? press.index : -1)
  }

  private readonly onLeave = () => this.host.setHovered(-1)

  private readonly onWheel = (e: WheelEvent) => {
    e.preventDefault()
    this.host.setHovered(-1)
    const p = this.local(e)
    const delta = e.deltaMode === 1 ? e.deltaY * 33 : e.deltaY
    this.host.zoomAt(this.host.zoom() * Math.exp(-delta * 0.0015), p.x, p.y)
  }
}
