// The graph drawn on one Canvas 2D context, in one pass per frame, from what the
// scene holds (graphScene.ts: the nodes and edges, their grids and the edges' kept
// paths): the edges (far out the kept plain paths of every edge; nearer, the kept
// paths of the tiles on screen, with dashes and arrows; each a fixed width on
// screen), then every visible node (one colour per type, one border colour after
// another), then the labels that can be read and do not overlap. The lists a frame
// sorts into are kept from frame to frame, so a drawing allocates next to nothing.
// Redraws are coalesced into the next animation frame. The view is a scale and a
// translation (world → screen). A moving view is drawn whole while whole drawings
// are quick, else from a moved copy of the last one (see viewMoving). What the
// pointer and the keys do is graphInteraction.ts's.
//
// Pointer: a press on a node drags it once the pointer moved past a few pixels (a
// plain click only selects it); a press on an edge selects it; a press on empty
// space pans, and a click there clears the selection; the wheel zooms about the
// pointer.
//
// Keys, while the canvas has the focus: an arrow selects the nearest node that
// way; Tab and Shift+Tab step through the selected node's edges (and on out of the
// canvas past the last); Enter confirms a selected unconfirmed edge and Delete
// deletes a selected edge (both through the page); Shift+arrows move the selected
// node, sent as one move once Shift is let go; Escape clears the selection.
import { FONT_SIZE, GOAL, GraphScene, RADII, radius, RECORD, TOPIC, TYPES, type Scene } from './graphScene'
import { GraphInteraction, type InteractionHandlers } from './graphInteraction'
import { placeLabels, type LabelRequest, type ScreenNode } from './labelPlacement'
import { communityBorder, FIT_PADDING, nodeStyles, type NodeType } from './graphModel'
export type { Scene } from './graphScene'

export type RendererHandlers = InteractionHandlers & {
  onSelectEdge: (edgeId: string | null) => void
  /** The selected node changed (null: none), by pointer, keys or the page. */
  onSelectNode?: (nodeId: string | null) => void
  /** The node under the pointer changed (null: none): its label, and where it is on the canvas (CSS pixels). */
  onHover?: (node: HoveredNode | null) => void
}

/** The node under the pointer: its centre on the canvas and half its drawn size. */
export type HoveredNode = { id: string; label: string; x: number; y: number; r: number }

export type Palette = { labelText: string; labelBackground: string }
export const palettes: Record<'light' | 'dark', Palette> = {
  light: { labelText: '#374151', labelBackground: 'rgba(255,255,255,0.85)' },
  dark: { labelText: '#e5e7eb', labelBackground: 'rgba(30,30,30,0.85)' },
}

export const MAX_ZOOM = 4
export const MIN_ZOOM = 0.2
/** Labels of ordinary nodes show from this zoom on (10px labels drawn at 6px or more). */
export const LABEL_ZOOM = 0.6
/** A graph of more elements (nodes and edges) than this labels its nodes only from `LARGE_LABEL_ZOOM` on. */
export const LARGE_GRAPH = 5000
export const LARGE_LABEL_ZOOM = 2
/** The zoom from which a graph of `elements` nodes and edges labels its nodes. */
export const labelZoom = (elements: number) => (elements > LARGE_GRAPH ? LARGE_LABEL_ZOOM : LABEL_ZOOM)
/**
 * Square records are filled in short paths of this many: a call per square costs the
 * script far more than adding it to a path, and one path of thousands of
 * overlapping squares costs the canvas far more to fill than short ones.
 */
const SQUARES_PATH = 64
/** Records' corners are rounded from this corner radius on screen (px); below it they are drawn square. */
const ROUND_PX = 3
const LABEL_MAX_WIDTH = 80
const FORCED_LABEL_PX = 11
/**
 * Labels grow with the zoom up to this size and no further, so that zooming in
 * spreads the nodes apart under labels of a steady size until they fit.
 */
const LABEL_PX_MAX = 12
const labelPx = (k: number) => Math.min(FONT_SIZE * k, LABEL_PX_MAX)
const MAX_LABELS = 1500
const ARROW_ZOOM = 0.8
const DASH_ZOOM = 0.8
/** Below this zoom the edges have neither arrows nor dashes. */
const PLAIN_EDGES_ZOOM = Math.min(ARROW_ZOOM, DASH_ZOOM)
const FADED_ALPHA = 0.18
/** How long a panned or zoomed view rests before it is drawn whole again (when it is shown from a copy while it moves). */
export const SETTLE_MS = 120
/**
 * A moving view is drawn whole in every frame while a whole drawing takes no
 * longer than this; past it (a very large graph far out) the frames show the last
 * whole drawing moved and scaled, and the view is drawn whole once it rests.
 */
export const MOVING_DRAW_MS = 50
/**
 * While a moving view is shown from a copy, a whole drawing is still made now and
 * then (at most this often, and rarer for a slow graph) to learn whether the view
 * can be drawn whole again: the copy is only a stand-in while drawings are slow.
 */
export const PROBE_MS = 300
/** Warm drawing times kept for the choice between whole drawings and copies. */
const TIMES_KEPT = 3
const SELECTED_BORDER = '#6366f1'
const HIGHLIGHT_BORDER = '#f59e0b'
/**
 * Edges' widths on screen, at every zoom: every edge one device pixel wide, so a
 * zoomed-in view shows what lies between the nodes, and the canvas draws them as
 * hairlines (a wider line is stroked as a shape of its own, which costs the
 * canvas several times as much for thousands of edges); the one under the pointer
 * and the selected one wider, in CSS pixels.
 */
const HOVERED_EDGE_PX = 2.5
const SELECTED_EDGE_PX = 3
const EDGE_COLOURS = { confirmed: '#64748b', unconfirmed: '#f59e0b', selected: '#ef4444' }
const FONT = 'system-ui, "Noto Sans CJK SC", sans-serif'

// Border buckets: 0..2 the types' own, 3..10 the community hues, then selected and highlighted.
const HUE_BUCKET = 3
const SELECTED_BUCKET = 11
const HIGHLIGHT_BUCKET = 12
const BORDER_BUCKETS = 13
/** Node fills: the three types, plain then faded. */
const FILLS = 6
const bucketColour = (b: number) =>
  b < HUE_BUCKET ? nodeStyles[TYPES[b]].border : b === SELECTED_BUCKET ? SELECTED_BORDER : b === HIGHLIGHT_BUCKET ? HIGHLIGHT_BORDER : communityBorder(b - HUE_BUCKET)
const bucketWidth = (b: number) => (b < HUE_BUCKET ? 2 : b === HIGHLIGHT_BUCKET ? 3 : 4)


type View = { k: number; tx: number; ty: number }
export { DRAG_THRESHOLD, KEY_MOVE_PX } from './graphInteraction'

/** What the read-only test hook reports of one node. */
export type DrawnNode = {
  id: string
  type: NodeType
  label: string
  x: number
  y: number
  /** Page coordinates of the node's centre. */
  px: number
  py: number
  selected: boolean
  faded: boolean
  highlight: boolean
  /** Whether the last frame drew its label. */
  labelled: boolean
  /** Where the last frame drew its label (page coordinates), when it did. */
  labelBox?: { x: number; y: number; w: number; h: number }
}

export class GraphRenderer {
  private ctx: CanvasRenderingContext2D | null
  /** What is drawn: the nodes and edges, their grids and the edges' kept paths. */
  private readonly g = new GraphScene()
  private selectedNode = -1
  private selectedEdge = -1
  private labelled = new Uint8Array(0)
  /** The label boxes of the last frame (canvas pixels), by node. */
  private labelBoxes = new Map<number, { x: number; y: number; w: number; h: number }>()
  private labelCache = new Map<string, { text: string; width: number }>()
  private view: View = { k: 1, tx: 0, ty: 0 }
  private minZoom = MIN_ZOOM
  private width = 0
  private height = 0
  private dpr = 1
  private queued = 0
  private animation = 0
  private fitted = false
  /** Whether the view was moved since it was last fitted. */
  private moved = false
  private palette: Palette = palettes.light
  /** While the view pans or zooms: the last whole drawing, and the view it showed. */
  private texture: { canvas: HTMLCanvasElement; view: View } | null = null
  private textureCanvas: HTMLCanvasElement | null = null
  private lastDrawn: View | null = null
  /** The timer that ends a pan or zoom; set while the view moves. */
  private settle = 0
  /** Frames drawn so far. */
  frames = 0
  /**
   * Script times of the last few warm whole drawings, in ms (a busy machine makes
   * the odd one slow), and of the last cold ones: the first drawing of a new scene
   * or canvas size fills caches and the canvas's memory and says little of the next.
   */
  private drawTimes: number[] = []
  private coldTimes: number[] = []
  /** Whether the next whole drawing is a cold one. */
  private cold = true
  /** When the last whole drawing ended, and how long it took. */
  private lastWholeAt = -Infinity
  private lastWholeMs = 0
  /** The node under the pointer, or -1. */
  private hovered = -1
  /** The edge under the pointer (no node being under it), or -1. */
  private hoveredEdge = -1
  private readonly interaction: GraphInteraction
  // Scratch of the node pass: the nodes on screen, and the same sorted by fill and by border.
  private visibleNodes = new Int32Array(0)
  private nodeOrder = new Int32Array(0)
  private borderOrder = new Int32Array(0)
  private readonly fillStarts = new Int32Array(FILLS + 1)
  private readonly fillAt = new Int32Array(FILLS)
  private readonly borderStarts = new Int32Array(BORDER_BUCKETS + 1)
  private readonly borderAt = new Int32Array(BORDER_BUCKETS)

  constructor(
    private readonly canvas: HTMLCanvasElement,
    private handlers: RendererHandlers,
  ) {
    this.ctx = canvas.getContext('2d')
    this.interaction = new GraphInteraction(canvas, this.g, {
      handlers: () => this.handlers,
      zoom: () => this.view.k,
      size: () => ({ width: this.width, height: this.height }),
      toWorld: (sx, sy) => this.toWorld(sx, sy),
      nodeAt: (sx, sy) => this.nodeAt(sx, sy),
      edgeAt: (sx, sy) => this.edgeAt(sx, sy),
      selection: () => ({ node: this.selectedNode, edge: this.selectedEdge }),
      select: (node, edge) => this.select(node, edge),
      panBy: (dx, dy) => {
        this.moved = true
        this.viewMoving()
        this.view = { ...this.view, tx: this.view.tx + dx, ty: this.view.ty + dy }
        this.requestDraw()
      },
      zoomAt: (k, sx, sy) => this.zoomAt(k, sx, sy),
      moveNode: (i, x, y) => this.moveNode(i, x, y),
      stopAnimation: () => this.stopAnimation(),
      setHovered: (i) => this.setHovered(i),
      setHoveredEdge: (e) => this.setHoveredEdge(e),
      keepInView: (i) => this.keepInView(i),
    })
  }

  destroy() {
    if (this.settle) clearTimeout(this.settle)
    this.settle = 0
    this.texture = null
    this.interaction.destroy()
    if (this.queued) cancelAnimationFrame(this.queued)
    if (this.animation) cancelAnimationFrame(this.animation)
    this.queued = this.animation = 0
  }

  setHandlers(handlers: RendererHandlers) {
    this.handlers = handlers
  }

  setPalette(palette: Palette) {
    if (palette === this.palette) return
    this.palette = palette
    this.requestDraw()
  }

  // ---- data ----

  setScene(scene: Scene) {
    const carried = this.interaction.beforeScene()
    const refit = scene.layoutKey !== this.g.scene.layoutKey || !this.fitted
    const selectedNodeId = this.selectedNode >= 0 ? this.g.scene.nodes[this.selectedNode]?.id : undefined
    const selectedEdgeId = this.selectedEdge >= 0 ? this.g.scene.edges[this.selectedEdge]?.id : undefined
    this.g.set(scene)
    this.cold = true
    this.setHovered(-1)
    this.labelled = new Uint8Array(scene.nodes.length)
    this.interaction.afterScene(carried)
    this.selectedNode = selectedNodeId !== undefined ? (this.g.nodeIndex.get(selectedNodeId) ?? -1) : -1
    if (selectedNodeId !== undefined && this.selectedNode < 0) this.handlers.onSelectNode?.(null)
    const edge = selectedEdgeId !== undefined ? this.g.edgeIndex.get(selectedEdgeId) : undefined
    this.selectedEdge = edge ?? -1
    if (selectedEdgeId !== undefined && edge === undefined) this.handlers.onSelectEdge(null)
    // A new arrangement is drawn at once; a refresh with the next frame.
    if (refit) {
      this.fit()
      this.drawNow()
    } else this.requestDraw()
  }

  // The page hands these over again whenever the scene changes; the same ids
  // again change nothing and cost no frame (the new scene took them already).

  /** Fades every node in `ids` (null: none). */
  setFaded(ids: ReadonlySet<string> | null) {
    if (this.g.setFaded(ids)) this.requestDraw()
  }

  setHighlight(ids: ReadonlySet<string>) {
    if (this.g.setHighlight(ids)) this.requestDraw()
  }

  // ---- view ----

  /** Sets the drawing size in CSS pixels; the first non-empty size fits the graph. */
  resize(width: number, height: number, dpr: number) {
    if (width === this.width && height === this.height && dpr === this.dpr) return
    this.width = width
    this.height = height
    this.dpr = dpr
    this.canvas.width = Math.max(1, Math.round(width * dpr))
    this.canvas.height = Math.max(1, Math.round(height * dpr))
    this.cold = true
    // A view nobody moved yet stays fitted (the panel beside the canvas may come
    // after the graph and narrow it).
    if (!this.fitted || !this.moved) this.fit()
    // Setting the size cleared the canvas: an empty scene needs no drawing (nor
    // the canvas's memory before there is something to show).
    if (this.g.xs.length > 0) this.drawNow()
  }

  /** Shows every node with the canvas padding; the least zoom goes down to that where needed. */
  fit() {
    this.stopAnimation()
    if (this.g.xs.length === 0 || this.width <= 0 || this.height <= 0) return
    this.fitted = true
    this.moved = false
    const b = this.g.bounds()
    const w = Math.max(1, b.maxX - b.minX)
    const h = Math.max(1, b.maxY - b.minY)
    const k = Math.min(MAX_ZOOM, Math.max(0.001, (this.width - 2 * FIT_PADDING) / w), Math.max(0.001, (this.height - 2 * FIT_PADDING) / h))
    this.minZoom = Math.max(0.01, Math.min(MIN_ZOOM, k))
    this.view = { k, tx: this.width / 2 - (k * (b.minX + b.maxX)) / 2, ty: this.height / 2 - (k * (b.minY + b.maxY)) / 2 }
    this.requestDraw()
  }

  get zoom() {
    return this.view.k
  }

  private clampZoom(k: number) {
    return Math.min(MAX_ZOOM, Math.max(this.minZoom, k))
  }

  /** Zooms about a point of the canvas (CSS pixels). */
  zoomAt(k: number, sx = this.width / 2, sy = this.height / 2) {
    this.stopAnimation()
    this.moved = true
    const to = this.clampZoom(k || 1)
    const f = to / this.view.k
    this.viewMoving()
    this.view = { k: to, tx: sx - (sx - this.view.tx) * f, ty: sy - (sy - this.view.ty) * f }
    this.requestDraw()
  }

  /** Animates the view over `ms` to centre the middle of the given nodes, at `zoom` (default: the current). */
  centreOn(ids: Iterable<string>, zoom = this.view.k, ms = 400) {
    let minX = Infinity
    let minY = Infinity
    let maxX = -Infinity
    let maxY = -Infinity
    for (const id of ids) {
      const i = this.g.nodeIndex.get(id)
      if (i === undefined) continue
      minX = Math.min(minX, this.g.xs[i])
      maxX = Math.max(maxX, this.g.xs[i])
      minY = Math.min(minY, this.g.ys[i])
      maxY = Math.max(maxY, this.g.ys[i])
    }
    if (minX === Infinity) return
    this.moved = true
    const k = this.clampZoom(zoom)
    const to: View = { k, tx: this.width / 2 - (k * (minX + maxX)) / 2, ty: this.height / 2 - (k * (minY + maxY)) / 2 }
    this.animateTo(to, ms)
  }

  private animateTo(to: View, ms: number) {
    this.stopAnimation()
    const from = { ...this.view }
    const start = performance.now()
    const step = () => {
      const t = Math.min(1, Math.max(0, (performance.now() - start) / ms))
      const e = t < 0.5 ? 2 * t * t : 1 - (-2 * t + 2) ** 2 / 2
      this.view = { k: from.k + (to.k - from.k) * e, tx: from.tx + (to.tx - from.tx) * e, ty: from.ty + (to.ty - from.ty) * e }
      this.drawNow()
      this.animation = t < 1 ? requestAnimationFrame(step) : 0
    }
    if (typeof requestAnimationFrame !== 'function' || ms <= 0) {
      this.view = to
      this.requestDraw()
      return
    }
    this.animation = requestAnimationFrame(step)
  }

  private stopAnimation() {
    if (this.animation) cancelAnimationFrame(this.animation)
    this.animation = 0
  }

  // ---- selection ----

  selectNode(id: string | null) {
    this.select(id === null ? -1 : (this.g.nodeIndex.get(id) ?? -1), -1)
  }

  selectEdge(id: string | null) {
    this.select(-1, id === null ? -1 : (this.g.edgeIndex.get(id) ?? -1))
  }

  /** Selects node `node` or edge `edge` (-1: none), and tells the page what changed. */
  private select(node: number, edge: number) {
    const hadNode = this.selectedNode
    const hadEdge = this.selectedEdge
    if (node === hadNode && edge === hadEdge) return
    this.selectedNode = node
    this.selectedEdge = edge
    this.interaction.selected(node, edge)
    if (edge !== hadEdge) this.handlers.onSelectEdge(edge >= 0 ? this.g.scene.edges[edge].id : null)
    if (node !== hadNode) this.handlers.onSelectNode?.(node >= 0 ? this.g.scene.nodes[node].id : null)
    this.requestDraw()
  }

  /** Brings node `i` into the view when it lies outside (or at the very edge). */
  private keepInView(i: number) {
    const { k, tx, ty } = this.view
    const sx = this.g.xs[i] * k + tx
    const sy = this.g.ys[i] * k + ty
    const room = radius(this.g.typeOf[i]) * k + 8
    if (sx >= room && sy >= room && sx <= this.width - room && sy <= this.height - room) return
    this.centreOn([this.g.scene.nodes[i].id], this.view.k, 200)
  }

  // ---- hit testing ----

  private toWorld(sx: number, sy: number) {
    return { x: (sx - this.view.tx) / this.view.k, y: (sy - this.view.ty) / this.view.k }
  }

  /** The topmost node under a canvas point (CSS pixels), or -1. */
  nodeAt(sx: number, sy: number): number {
    const p = this.toWorld(sx, sy)
    // At least a few screen pixels to aim at, however far out the view is.
    return this.g.nodeAt(p.x, p.y, 3 / this.view.k)
  }

  /** The nearest edge within a few pixels of a canvas point, or -1. */
  edgeAt(sx: number, sy: number): number {
    const p = this.toWorld(sx, sy)
    return this.g.edgeAt(p.x, p.y, Math.max(4, 6 / this.view.k))
  }

  // ---- what the interaction changes ----

  private moveNode(i: number, x: number, y: number) {
    this.viewSettled()
    this.g.moveNode(i, x, y)
    this.requestDraw()
  }

  /** Draws the edge under the pointer wider, when that changed. */
  private setHoveredEdge(e: number) {
    if (e === this.hoveredEdge) return
    this.hoveredEdge = e
    this.requestDraw()
  }

  /** Tells the page which node the pointer is over, when that changed. */
  private setHovered(i: number) {
    if (i < 0) this.setHoveredEdge(-1)
    if (i === this.hovered) return
    this.hovered = i
    const onHover = this.handlers.onHover
    if (!onHover) return
    if (i < 0) return onHover(null)
    const k = this.view.k
    onHover({ id: this.g.scene.nodes[i].id, label: this.g.scene.nodes[i].label, x: this.g.xs[i] * k + this.view.tx, y: this.g.ys[i] * k + this.view.ty, r: radius(this.g.typeOf[i]) * k })
  }

  // ---- drawing ----

  /**
   * A pan or zoom step. A view whose whole drawings are quick is drawn whole in
   * every frame (each one timed). Past that, each frame shows the last whole
   * drawing moved and scaled, and the edges are left out should there be no such
   * drawing to move; a whole drawing now and then tells whether the view can be
   * drawn whole again, and it is drawn whole once it rests.
   */
  private viewMoving() {
    this.setHovered(-1)
    if (!this.settle && this.drawEstimate() <= MOVING_DRAW_MS) return
    // Only a real canvas can be copied; elsewhere every frame is drawn whole.
    if (!this.ctx || typeof this.ctx.drawImage !== 'function') return
    if (!this.settle) {
      this.texture = this.snapshot()
      // The first look again comes a probe's interval into the move.
      this.lastWholeAt = performance.now()
    }
    if (this.settle) clearTimeout(this.settle)
    this.settle = window.setTimeout(() => this.viewSettled(), SETTLE_MS)
  }

  /**
   * What a whole drawing is expected to take: the lower median of the last warm
   * drawings, else the quickest cold one, else nothing (draw whole and learn).
   */
  drawEstimate(): number {
    if (this.drawTimes.length > 0) {
      const sorted = [...this.drawTimes].sort((a, b) => a - b)
      return sorted[(sorted.length - 1) >> 1]
    }
    return this.coldTimes.length > 0 ? Math.min(...this.coldTimes) : 0
  }

  /** While copies are shown: whether this frame is drawn whole, to time it again. */
  private probeDue(now: number) {
    return now - this.lastWholeAt >= Math.max(PROBE_MS, 8 * this.lastWholeMs)
  }

  private viewSettled() {
    if (!this.settle) return
    clearTimeout(this.settle)
    this.settle = 0
    this.texture = null
    this.requestDraw()
  }

  /** A copy of the canvas as last drawn whole, or null when there is none. */
  private snapshot(): { canvas: HTMLCanvasElement; view: View } | null {
    if (!this.lastDrawn || this.canvas.width <= 0 || this.canvas.height <= 0) return null
    const copy = this.textureCanvas ?? document.createElement('canvas')
    this.textureCanvas = copy
    if (copy.width !== this.canvas.width) copy.width = this.canvas.width
    if (copy.height !== this.canvas.height) copy.height = this.canvas.height
    const ctx = copy.getContext('2d')
    if (!ctx) return null
    ctx.setTransform(1, 0, 0, 1, 0, 0)
    ctx.clearRect(0, 0, copy.width, copy.height)
    ctx.drawImage(this.canvas, 0, 0)
    return { canvas: copy, view: this.lastDrawn }
  }

  /** The last whole drawing, moved and scaled from the view it showed to the current one. */
  private drawTexture(ctx: CanvasRenderingContext2D, texture: { canvas: HTMLCanvasElement; view: View }) {
    const { k, tx, ty } = this.view
    const from = texture.view
    const f = k / from.k
    const dpr = this.dpr
    ctx.setTransform(1, 0, 0, 1, 0, 0)
    ctx.clearRect(0, 0, this.canvas.width, this.canvas.height)
    ctx.setTransform(f, 0, 0, f, dpr * (tx - f * from.tx), dpr * (ty - f * from.ty))
    ctx.drawImage(texture.canvas, 0, 0)
    ctx.setTransform(1, 0, 0, 1, 0, 0)
    this.frames++
  }

  requestDraw() {
    if (this.queued || typeof requestAnimationFrame !== 'function') return
    this.queued = requestAnimationFrame(() => {
      this.queued = 0
      this.draw()
    })
  }

  private drawNow() {
    if (this.queued) cancelAnimationFrame(this.queued)
    this.queued = 0
    this.draw()
  }

  private draw() {
    const ctx = this.ctx
    const probe = !!(ctx && this.settle && this.texture) && this.probeDue(performance.now())
    if (ctx && this.settle && this.texture && !probe) {
      this.drawTexture(ctx, this.texture)
      return
    }
    this.labelled.fill(0)
    this.labelBoxes.clear()
    if (!ctx || this.width <= 0 || this.height <= 0) return
    const began = performance.now()
    const { k, tx, ty } = this.view
    const dpr = this.dpr
    ctx.setTransform(1, 0, 0, 1, 0, 0)
    ctx.clearRect(0, 0, this.canvas.width, this.canvas.height)
    ctx.setTransform(dpr * k, 0, 0, dpr * k, dpr * tx, dpr * ty)
    // The world rectangle on screen, with room for a node's size.
    const margin = radius(1) + 2
    const x0 = -tx / k - margin
    const y0 = -ty / k - margin
    const x1 = (this.width - tx) / k + margin
    const y1 = (this.height - ty) / k + margin
    // A moving view with no drawing to move leaves the edges out until it rests.
    const whole = !this.settle || probe
    if (whole) this.drawEdges(ctx, x0, y0, x1, y1)
    const visible = this.drawNodes(ctx, x0, y0, x1, y1)
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0)
    this.drawLabels(ctx, this.visibleNodes.subarray(0, visible))
    this.frames++
    if (whole) this.timed(performance.now(), began, probe)
  }

  /** Keeps the time of a whole drawing; after a probe, the moving view is drawn whole again when that was quick, else moved from this drawing. */
  private timed(now: number, began: number, probe: boolean) {
    const ms = now - began
    this.lastDrawn = { ...this.view }
    this.lastWholeAt = now
    this.lastWholeMs = ms
    const times = this.cold ? this.coldTimes : this.drawTimes
    times.push(ms)
    if (times.length > TIMES_KEPT) times.shift()
    this.cold = false
    if (!probe) return
    // The latest look decides: a quick one ends the copies (and should the next
    // whole drawings be slow again, their times bring the copies back).
    if (ms <= MOVING_DRAW_MS) {
      this.drawTimes = [ms]
      clearTimeout(this.settle)
      this.settle = 0
      this.texture = null
    } else this.texture = this.snapshot()
  }

  private drawEdges(ctx: CanvasRenderingContext2D, x0: number, y0: number, x1: number, y1: number) {
    const k = this.view.k
    const hairline = 1 / (k * this.dpr)
    ctx.lineWidth = hairline
    if (typeof Path2D !== 'function') return
    if (k < PLAIN_EDGES_ZOOM) {
      // Out here every edge is a plain hairline: the kept paths of every edge are
      // stroked whole (the canvas passes over what is off screen quickly), and the
      // frame builds nothing.
      const { paths, counts } = this.g.plainPaths()
      for (let group = 0; group < 4; group++) {
        if (counts[group] === 0) continue
        ctx.globalAlpha = group >= 2 ? FADED_ALPHA : 1
        ctx.strokeStyle = group % 2 === 0 ? EDGE_COLOURS.confirmed : EDGE_COLOURS.unconfirmed
        ctx.lineWidth = hairline
        ctx.stroke(paths[group])
      }
    } else {
      // Nearer, with dashes and arrows: the kept paths of the tiles on screen (see
      // EdgeTiles), made when a tile first shows and kept while nothing moves them.
      const shown = this.g.tilesIn(x0, y0, x1, y1)
      for (let group = 0; group < 4; group++) {
        ctx.globalAlpha = group >= 2 ? FADED_ALPHA : 1
        const colour = group % 2 === 0 ? EDGE_COLOURS.confirmed : EDGE_COLOURS.unconfirmed
        ctx.strokeStyle = colour
        ctx.fillStyle = colour
        ctx.lineWidth = hairline
        for (const tile of shown) {
          const paths = this.g.tilePaths(tile)
          if (paths.counts[group] === 0) continue
          ctx.stroke(paths.lines[group])
          ctx.fill(paths.arrows[group])
        }
      }
    }
    ctx.globalAlpha = 1
    const h = this.hoveredEdge
    if (h !== this.selectedEdge) this.drawEdgeOnTop(ctx, h, this.g.confirmed[h] === 1 ? EDGE_COLOURS.confirmed : EDGE_COLOURS.unconfirmed, HOVERED_EDGE_PX)
    this.drawEdgeOnTop(ctx, this.selectedEdge, EDGE_COLOURS.selected, SELECTED_EDGE_PX)
  }

  /** One edge over the others, solid, at `px` screen pixels, with its arrow. */
  private drawEdgeOnTop(ctx: CanvasRenderingContext2D, s: number, colour: string, px: number) {
    const { xs, ys } = this.g
    if (s < 0 || s >= this.g.ea.length || this.g.ea[s] < 0 || this.g.eb[s] < 0) return
    ctx.strokeStyle = colour
    ctx.fillStyle = colour
    ctx.lineWidth = px / this.view.k
    ctx.beginPath()
    ctx.moveTo(xs[this.g.ea[s]], ys[this.g.ea[s]])
    ctx.lineTo(xs[this.g.eb[s]], ys[this.g.eb[s]])
    ctx.stroke()
    ctx.beginPath()
    this.g.arrowPath(ctx, s)
    ctx.fill()
  }

  /** Draws the nodes on screen; answers how many there are (the first ones of `visibleNodes`). */
  private drawNodes(ctx: CanvasRenderingContext2D, x0: number, y0: number, x1: number, y1: number): number {
    const n = this.g.xs.length
    const xs = this.g.xs
    const ys = this.g.ys
    const typeOf = this.g.typeOf
    const faded = this.g.faded
    if (this.visibleNodes.length < n) {
      this.visibleNodes = new Int32Array(n)
      this.nodeOrder = new Int32Array(n)
      this.borderOrder = new Int32Array(n)
    }
    // One pass: the nodes on screen, counted by fill (faded or not, by type).
    const visible = this.visibleNodes
    const starts = this.fillStarts
    starts.fill(0)
    let count = 0
    for (let i = 0; i < n; i++) {
      const x = xs[i]
      const y = ys[i]
      if (x >= x0 && x <= x1 && y >= y0 && y <= y1) {
        visible[count++] = i
        starts[faded[i] * 3 + typeOf[i] + 1]++
      }
    }
    for (let f = 1; f <= FILLS; f++) starts[f] += starts[f - 1]
    const order = this.nodeOrder
    const at = this.fillAt
    at.set(starts.subarray(0, FILLS))
    for (let j = 0; j < count; j++) {
      const i = visible[j]
      order[at[faded[i] * 3 + typeOf[i]]++] = i
    }
    const k = this.view.k
    // Borders from a node size of about 12 px; rounded corners once they are big enough to be seen.
    const detailed = RADII[0] * k >= 6
    const rounded = (RADII[0] / 4) * k >= ROUND_PX
    const borders = this.borderOrder
    const bStarts = this.borderStarts
    const bAt = this.borderAt
    const chosen = (i: number) => detailed || i === this.selectedNode || this.g.highlight[i] === 1
    // Fills: faded nodes first, then the rest, one colour per type; square records
    // in short paths (see SQUARES_PATH).
    const squares = !rounded && typeof ctx.strokeRect === 'function'
    for (let fadedPass = 1; fadedPass >= 0; fadedPass--) {
      ctx.globalAlpha = fadedPass ? FADED_ALPHA : 1
      for (let t = 0; t < TYPES.length; t++) {
        const f = fadedPass * 3 + t
        if (starts[f] === starts[f + 1]) continue
        ctx.fillStyle = nodeStyles[TYPES[t]].fill
        if (squares && t === RECORD) {
          for (let from = starts[f]; from < starts[f + 1]; from += SQUARES_PATH) {
            ctx.beginPath()
            for (let j = from; j < Math.min(from + SQUARES_PATH, starts[f + 1]); j++) this.shapePath(ctx, order[j], false)
            ctx.fill()
          }
          continue
        }
        ctx.beginPath()
        for (let j = starts[f]; j < starts[f + 1]; j++) this.shapePath(ctx, order[j], rounded)
        ctx.fill()
      }
      // Borders, one stroke per colour; far out only the chosen nodes keep theirs.
      const from = starts[fadedPass * 3]
      const to = starts[fadedPass * 3 + 3]
      bStarts.fill(0)
      let bordered = 0
      for (let j = from; j < to; j++) {
        const i = order[j]
        if (!chosen(i)) continue
        bStarts[this.borderBucket(i) + 1]++
        bordered++
      }
      if (bordered === 0) continue
      for (let b = 1; b <= BORDER_BUCKETS; b++) bStarts[b] += bStarts[b - 1]
      bAt.set(bStarts.subarray(0, BORDER_BUCKETS))
      for (let j = from; j < to; j++) {
        const i = order[j]
        if (chosen(i)) borders[bAt[this.borderBucket(i)]++] = i
      }
      for (let b = 0; b < BORDER_BUCKETS; b++) {
        if (bStarts[b] === bStarts[b + 1]) continue
        ctx.strokeStyle = bucketColour(b)
        // Far out a border keeps at least a pixel, so a chosen node stays visible.
        ctx.lineWidth = Math.max(bucketWidth(b), detailed ? 0 : 1.5 / k)
        // Square records' borders one by one (the canvas strokes a lone rectangle far
        // faster than a path of many), the other shapes in one path.
        let shapes = 0
        ctx.beginPath()
        for (let j = bStarts[b]; j < bStarts[b + 1]; j++) {
          const i = borders[j]
          if (squares && typeOf[i] === RECORD) continue
          this.shapePath(ctx, i, rounded)
          shapes++
        }
        if (shapes > 0) ctx.stroke()
        if (!squares || shapes === bStarts[b + 1] - bStarts[b]) continue
        const r = RADII[RECORD]
        for (let j = bStarts[b]; j < bStarts[b + 1]; j++) {
          const i = borders[j]
          if (typeOf[i] === RECORD) ctx.strokeRect(xs[i] - r, ys[i] - r, 2 * r, 2 * r)
        }
      }
    }
    ctx.globalAlpha = 1
    return count
  }

  /** A node in a community keeps that community's border while selected or highlighted. */
  private borderBucket(i: number) {
    if (this.g.community[i] >= 0) return HUE_BUCKET + this.g.community[i]
    if (i === this.selectedNode) return SELECTED_BUCKET
    if (this.g.highlight[i]) return HIGHLIGHT_BUCKET
    return this.g.typeOf[i]
  }

  private shapePath(ctx: CanvasRenderingContext2D, i: number, rounded: boolean) {
    const x = this.g.xs[i]
    const y = this.g.ys[i]
    const t = this.g.typeOf[i]
    const r = RADII[t]
    if (t === GOAL) {
      ctx.moveTo(x + r, y)
      ctx.arc(x, y, r, 0, 2 * Math.PI)
    } else if (t === TOPIC) {
      ctx.moveTo(x, y - r)
      ctx.lineTo(x + r, y)
      ctx.lineTo(x, y + r)
      ctx.lineTo(x - r, y)
      ctx.closePath()
    } else if (rounded && typeof ctx.roundRect === 'function') {
      ctx.roundRect(x - r, y - r, 2 * r, 2 * r, r / 4)
    } else {
      ctx.rect(x - r, y - r, 2 * r, 2 * r)
    }
  }

  /** Label text cut to the label width at the base font size, and its width there. */
  private labelOf(ctx: CanvasRenderingContext2D, label: string) {
    let hit = this.labelCache.get(label)
    if (hit) return hit
    let text = label
    let width = ctx.measureText(text).width
    if (width > LABEL_MAX_WIDTH) {
      const points = Array.from(label)
      let lo = 0
      let hi = points.length
      while (lo < hi) {
        const mid = Math.ceil((lo + hi) / 2)
        if (ctx.measureText(points.slice(0, mid).join('') + '…').width <= LABEL_MAX_WIDTH) lo = mid
        else hi = mid - 1
      }
      text = points.slice(0, lo).join('') + '…'
      width = ctx.measureText(text).width
    }
    hit = { text, width }
    this.labelCache.set(label, hit)
    return hit
  }

  /**
   * Labels around their nodes, in screen pixels (see labelPlacement). The
   * selected node and the search hits always show theirs, at a readable size; the others only from the zoom where labels show
   * (`labelZoom`) and where they cover no other node and no label already placed.
   * Goals before topics before records.
   */
  private drawLabels(ctx: CanvasRenderingContext2D, visible: Int32Array) {
    const k = this.view.k
    const forced: number[] = []
    if (this.selectedNode >= 0) forced.push(this.selectedNode)
    for (const i of visible) if (this.g.highlight[i] && i !== this.selectedNode) forced.push(i)
    const labelsShown = k >= labelZoom(this.g.xs.length + this.g.ea.length)
    if (forced.length === 0 && !labelsShown) return
    ctx.font = `${FONT_SIZE}px ${FONT}`
    ctx.textAlign = 'center'
    ctx.textBaseline = 'top'
    const size = labelPx(k)
    const forcedSize = Math.max(size, FORCED_LABEL_PX)
    // Every node on screen blocks labels; the forced ones are asked for first.
    const { tx, ty } = this.view
    const onScreen: ScreenNode[] = []
    const slot = new Map<number, number>()
    for (const i of visible) {
      slot.set(i, onScreen.length)
      onScreen.push({ x: this.g.xs[i] * k + tx, y: this.g.ys[i] * k + ty, r: RADII[this.g.typeOf[i]] * k })
    }
    const extra: number[] = []
    const requests: LabelRequest[] = []
    const texts: { text: string; size: number; alpha: number }[] = []
    const ask = (i: number, force: boolean) => {
      let at = slot.get(i)
      if (at === undefined) {
        // A forced node off screen (the selected one, scrolled away) still gets its label where it lies.
        at = onScreen.length
        onScreen.push({ x: this.g.xs[i] * k + tx, y: this.g.ys[i] * k + ty, r: radius(this.g.typeOf[i]) * k })
        slot.set(i, at)
      }
      const px = force ? forcedSize : size
      const { text, width } = this.labelOf(ctx, this.g.scene.nodes[i].label)
      requests.push({ node: at, w: (width * px) / FONT_SIZE + 4, h: px + 4, forced: force })
      extra.push(i)
      texts.push({ text, size: px, alpha: this.g.faded[i] ? FADED_ALPHA : 1 })
    }
    for (const i of forced) ask(i, true)
    if (labelsShown) {
      const isForced = new Set(forced)
      for (const rank of [1, 2, 0]) {
        for (const i of visible) {
          if (requests.length >= MAX_LABELS) break
          if (this.g.typeOf[i] === rank && !isForced.has(i)) ask(i, false)
        }
      }
    }
    const placed = placeLabels(onScreen, requests)
    // Backgrounds in one fill, then the text (drawn last to first, so the forced
    // labels end on top).
    const byNode = new Map<number, number>()
    requests.forEach((r, j) => byNode.set(r.node, j))
    ctx.fillStyle = this.palette.labelBackground
    ctx.beginPath()
    for (const b of placed) if (texts[byNode.get(b.node)!].alpha === 1) ctx.rect(b.x, b.y, b.w, b.h)
    ctx.fill()
    ctx.fillStyle = this.palette.labelText
    let font = FONT_SIZE
    for (let j = placed.length - 1; j >= 0; j--) {
      const b = placed[j]
      const r = byNode.get(b.node)!
      const t = texts[r]
      this.labelled[extra[r]] = 1
      this.labelBoxes.set(extra[r], { x: b.x, y: b.y, w: b.w, h: b.h })
      if (t.size !== font) {
        font = t.size
        ctx.font = `${font}px ${FONT}`
      }
      ctx.globalAlpha = t.alpha
      ctx.fillText(t.text, b.x + b.w / 2, b.y + 2)
    }
    ctx.globalAlpha = 1
  }

  // ---- the read-only test hook ----

  /** Every node as last drawn, with its place on the page. */
  drawnNodes(): DrawnNode[] {
    const box = this.canvas.getBoundingClientRect()
    return this.g.scene.nodes.map((node, i) => {
      const label = this.labelBoxes.get(i)
      return {
        id: node.id,
        type: node.type,
        label: node.label,
        x: this.g.xs[i],
        y: this.g.ys[i],
        px: box.left + this.g.xs[i] * this.view.k + this.view.tx,
        py: box.top + this.g.ys[i] * this.view.k + this.view.ty,
        selected: i === this.selectedNode,
        faded: this.g.faded[i] === 1,
        highlight: this.g.highlight[i] === 1,
        labelled: this.labelled[i] === 1,
        ...(label && { labelBox: { ...label, x: box.left + label.x, y: box.top + label.y } }),
      }
    })
  }

  /** Every drawn edge with the page position of its midpoint. */
  drawnEdges() {
    const box = this.canvas.getBoundingClientRect()
    const out: { id: string; from: string; to: string; confirmed: boolean; selected: boolean; px: number; py: number }[] = []
    this.g.scene.edges.forEach((edge, e) => {
      const a = this.g.ea[e]
      const b = this.g.eb[e]
      if (a < 0 || b < 0) return
      const mx = (this.g.xs[a] + this.g.xs[b]) / 2
      const my = (this.g.ys[a] + this.g.ys[b]) / 2
      out.push({
        ...edge,
        selected: e === this.selectedEdge,
        px: box.left + mx * this.view.k + this.view.tx,
        py: box.top + my * this.view.k + this.view.ty,
      })
    })
    return out
  }

  /** `resting`: the view is not moving, so the last frame was drawn whole (labels included). */
  viewState() {
    return {
      zoom: this.view.k,
      width: this.width,
      height: this.height,
      frames: this.frames,
      nodes: this.g.xs.length,
      resting: !this.settle && !this.queued,
    }
  }

  /** The id of the node under a page point, or null. */
  hit(px: number, py: number): string | null {
    const box = this.canvas.getBoundingClientRect()
    const i = this.nodeAt(px - box.left, py - box.top)
    return i >= 0 ? this.g.scene.nodes[i].id : null
  }
}

/**
 * The part of the segment a–b inside the rectangle, as the parameters t0, t1
 * along it (Liang–Barsky) written to `out`; false when no part is inside.
 */
export function clipSegment(ax: number, ay: number, bx: number, by: number, x0: number, y0: number, x1: number, y1: number, out: Float64Array): boolean {
  out[0] = 0
  out[1] = 1
  const dx = bx - ax
  const dy = by - ay
  return clipSide(-dx, ax - x0, out) && clipSide(dx, x1 - ax, out) && clipSide(-dy, ay - y0, out) && clipSide(dy, y1 - ay, out)
}

function clipSide(p: number, q: number, out: Float64Array): boolean {
  if (p === 0) return q >= 0
  const t = q / p
  if (p < 0) out[0] = Math.max(out[0], t)
  else out[1] = Math.min(out[1], t)
  return out[0] <= out[1]
}

