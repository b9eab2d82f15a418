// What the graph canvas draws, apart from how and where on screen: the nodes and
// edges in flat arrays (place, type, community, faded and highlighted nodes, ends
// and state of the edges), the grids that find a node or an edge at a point, and
// the kept paths of the edges, made once and kept until a node moves or a fade
// changes which group an edge is drawn in.
import { EdgeTiles, type TilePaths } from './edgeTiles'
import { LABEL_GAP } from './labelPlacement'
import { nodeStyles, type NodeType, type SceneEdge, type SceneNode } from './graphModel'
import { GridIndex, segmentDistance2 } from './spatialIndex'

/** What to draw. A new `layoutKey` fits the view to the nodes; the same key keeps the view. */
export type Scene = { nodes: SceneNode[]; edges: SceneEdge[]; layoutKey: string }

export const TYPES: NodeType[] = ['record', 'goal', 'topic']
/** Half the size of each node type, by its index in `TYPES`. */
export const RADII = TYPES.map((t) => nodeStyles[t].size / 2)
export const RECORD = 0
export const GOAL = 1
export const TOPIC = 2
export const radius = (type: number) => RADII[type]
/** The labels' base font size, in graph units at 1×. */
export const FONT_SIZE = 10
/** Dashes of unconfirmed edges, in graph units: this long, then a gap to the period. */
export const DASH_ON = 6
export const DASH_PERIOD = 9
/** An arrow's length, in graph units. */
const ARROW_SIZE = 7

const sameIds = (a: ReadonlySet<string>, b: ReadonlySet<string>) => a.size === b.size && [...a].every((id) => b.has(id))

export class GraphScene {
  scene: Scene = { nodes: [], edges: [], layoutKey: '' }
  xs = new Float64Array(0)
  ys = new Float64Array(0)
  typeOf = new Uint8Array(0)
  community = new Int16Array(0)
  faded = new Uint8Array(0)
  highlight = new Uint8Array(0)
  ea = new Int32Array(0)
  eb = new Int32Array(0)
  confirmed = new Uint8Array(0)
  nodeIndex = new Map<string, number>()
  edgeIndex = new Map<string, number>()
  private nodeGrid: GridIndex | null = null
  private edgeGrid: GridIndex | null = null
  private fadedIds: ReadonlySet<string> | null = null
  private highlightIds: ReadonlySet<string> = new Set()
  /** Every edge by group, as kept paths for the zooms that draw them plain; null when to be made again. */
  private plain: { paths: Path2D[]; counts: Int32Array } | null = null
  /** The edges by tile, with each tile's kept paths for the zooms that draw dashes and arrows; null when to be made again. */
  private tiles: EdgeTiles | null = null

  get nodeCount() {
    return this.xs.length
  }

  get edgeCount() {
    return this.ea.length
  }

  /** Takes a new scene: every array made anew, the flags kept by id. */
  set(scene: Scene) {
    this.scene = scene
    const n = scene.nodes.length
    this.xs = new Float64Array(n)
    this.ys = new Float64Array(n)
    this.typeOf = new Uint8Array(n)
    this.community = new Int16Array(n)
    this.nodeIndex = new Map()
    scene.nodes.forEach((node, i) => {
      this.xs[i] = node.x
      this.ys[i] = node.y
      this.typeOf[i] = TYPES.indexOf(node.type)
      this.community[i] = node.community === undefined ? -1 : ((node.community % 8) + 8) % 8
      this.nodeIndex.set(node.id, i)
    })
    const m = scene.edges.length
    this.ea = new Int32Array(m)
    this.eb = new Int32Array(m)
    this.confirmed = new Uint8Array(m)
    this.edgeIndex = new Map()
    scene.edges.forEach((edge, i) => {
      this.ea[i] = this.nodeIndex.get(edge.from) ?? -1
      this.eb[i] = this.nodeIndex.get(edge.to) ?? -1
      this.confirmed[i] = edge.confirmed ? 1 : 0
      this.edgeIndex.set(edge.id, i)
    })
    this.applyFlags()
    this.reindex()
  }

  /** Fades every node in `ids` (null: none); answers whether that changed anything. */
  setFaded(ids: ReadonlySet<string> | null): boolean {
    if (ids === null ? this.fadedIds === null : this.fadedIds !== null && sameIds(ids, this.fadedIds)) return false
    this.fadedIds = ids
    this.applyFlags()
    return true
  }

  /** Highlights every node in `ids`; answers whether that changed anything. */
  setHighlight(ids: ReadonlySet<string>): boolean {
    if (sameIds(ids, this.highlightIds)) return false
    this.highlightIds = ids
    this.applyFlags()
    return true
  }

  private applyFlags() {
    this.dropKeptEdges()
    const n = this.scene.nodes.length
    this.faded = new Uint8Array(n)
    this.highlight = new Uint8Array(n)
    for (let i = 0; i < n; i++) {
      const id = this.scene.nodes[i].id
      if (this.fadedIds?.has(id)) this.faded[i] = 1
      if (this.highlightIds.has(id)) this.highlight[i] = 1
    }
  }

  /** Puts node `i` at (x, y): the nodes' grid follows at once; the edges' grid at the next `reindex`. */
  moveNode(i: number, x: number, y: number) {
    this.nodeGrid?.removePoint(i, this.xs[i], this.ys[i])
    this.xs[i] = x
    this.ys[i] = y
    this.nodeGrid?.insertPoint(i, x, y)
    this.dropKeptEdges()
  }

  /** Makes the grids again for the nodes where they are now (the edges' when first needed). */
  reindex() {
    const n = this.xs.length
    this.edgeGrid = null
    if (n === 0) {
      this.nodeGrid = null
      return
    }
    const b = this.bounds()
    const area = Math.max(1, (b.maxX - b.minX) * (b.maxY - b.minY))
    this.nodeGrid = new GridIndex(b, Math.max(60, Math.sqrt(area / n) * 2))
    for (let i = 0; i < n; i++) this.nodeGrid.insertPoint(i, this.xs[i], this.ys[i])
  }

  private edges(): GridIndex | null {
    if (this.edgeGrid || this.xs.length === 0) return this.edgeGrid
    const b = this.bounds()
    const cell = Math.max(60, Math.sqrt(Math.max(1, (b.maxX - b.minX) * (b.maxY - b.minY)) / this.xs.length) * 2)
    const grid = new GridIndex(b, cell)
    for (let e = 0; e < this.ea.length; e++) {
      const a = this.ea[e]
      const c = this.eb[e]
      if (a >= 0 && c >= 0) grid.insertBox(e, this.xs[a], this.ys[a], this.xs[c], this.ys[c])
    }
    this.edgeGrid = grid
    return grid
  }

  /** The box around every node, with room for the labels under the lowest ones. */
  bounds() {
    let minX = Infinity
    let minY = Infinity
    let maxX = -Infinity
    let maxY = -Infinity
    for (let i = 0; i < this.xs.length; i++) {
      const r = radius(this.typeOf[i])
      minX = Math.min(minX, this.xs[i] - r)
      maxX = Math.max(maxX, this.xs[i] + r)
      minY = Math.min(minY, this.ys[i] - r)
      maxY = Math.max(maxY, this.ys[i] + r)
    }
    return { minX, minY, maxX, maxY: maxY + LABEL_GAP + FONT_SIZE + 4 }
  }

  /** The topmost node whose shape, grown by `slack`, holds the point (graph units), or -1. */
  nodeAt(x: number, y: number, slack: number): number {
    if (!this.nodeGrid) return -1
    let best = -1
    this.nodeGrid.near(x, y, radius(GOAL) + slack, (i) => {
      const r = radius(this.typeOf[i]) + slack
      if (Math.abs(this.xs[i] - x) <= r && Math.abs(this.ys[i] - y) <= r && i > best) best = i
    })
    return best
  }

  /** The nearest edge within `reach` of the point (graph units), or -1. */
  edgeAt(x: number, y: number, reach: number): number {
    const grid = this.edges()
    if (!grid) return -1
    const p = { x, y }
    let best = -1
    let bestD = reach * reach
    grid.near(x, y, reach, (e) => {
      const a = this.ea[e]
      const b = this.eb[e]
      const d = segmentDistance2(p, { x: this.xs[a], y: this.ys[a] }, { x: this.xs[b], y: this.ys[b] })
      if (d <= bestD) {
        bestD = d
        best = e
      }
    })
    return best
  }

  /** The edges at node `a` with both ends placed, in scene order. */
  edgesOf(a: number): number[] {
    const out: number[] = []
    for (let e = 0; e < this.ea.length; e++) if ((this.ea[e] === a || this.eb[e] === a) && this.ea[e] >= 0 && this.eb[e] >= 0) out.push(e)
    return out
  }

  // ---- kept paths ----

  /** The group edge `e` is drawn in: 0 confirmed, 1 unconfirmed, each +2 when faded; -1 when it has an end not placed. */
  edgeGroup(e: number) {
    const a = this.ea[e]
    const b = this.eb[e]
    if (a < 0 || b < 0) return -1
    return (this.confirmed[e] === 1 ? 0 : 1) + (this.faded[a] === 1 || this.faded[b] === 1 ? 2 : 0)
  }

  /** Forgets the kept paths of the edges (a node moved, or a fade changed their groups). */
  dropKeptEdges() {
    this.plain = null
    this.tiles = null
  }

  /** Every edge as a plain line, in four kept paths by group. */
  plainPaths() {
    if (this.plain) return this.plain
    const paths = [new Path2D(), new Path2D(), new Path2D(), new Path2D()]
    const counts = new Int32Array(4)
    const { xs, ys, ea, eb } = this
    for (let e = 0; e < ea.length; e++) {
      const group = this.edgeGroup(e)
      if (group < 0) continue
      paths[group].moveTo(xs[ea[e]], ys[ea[e]])
      paths[group].lineTo(xs[eb[e]], ys[eb[e]])
      counts[group]++
    }
    this.plain = { paths, counts }
    return this.plain
  }

  /** The edge tiles whose edges may show in the rectangle (graph units). */
  tilesIn(x0: number, y0: number, x1: number, y1: number): readonly number[] {
    if (!this.tiles) {
      const tiles = new EdgeTiles(this.bounds(), this.ea.length)
      for (let e = 0; e < this.ea.length; e++) {
        const a = this.ea[e]
        const b = this.eb[e]
        if (a >= 0 && b >= 0) tiles.add(e, this.xs[a], this.ys[a], this.xs[b], this.ys[b])
      }
      this.tiles = tiles
    }
    return this.tiles.shown(x0, y0, x1, y1)
  }

  /** The kept paths of a tile from `tilesIn`: lines (unconfirmed ones as dashes) and arrows, by group. */
  tilePaths(t: number): TilePaths {
    return this.tiles!.paths(
      t,
      (e) => this.edgeGroup(e),
      (paths, e, group) => this.keptEdge(paths, e, group),
    )
  }

  private keptEdge(paths: { line: Path2D; arrow: Path2D }, e: number, group: number) {
    const ax = this.xs[this.ea[e]]
    const ay = this.ys[this.ea[e]]
    const bx = this.xs[this.eb[e]]
    const by = this.ys[this.eb[e]]
    if (group % 2 === 0) {
      paths.line.moveTo(ax, ay)
      paths.line.lineTo(bx, by)
    } else {
      // The dashes as short lines of their own: a kept path of them is stroked
      // plain, far faster than a dashed stroke of the whole edge.
      const len = Math.hypot(bx - ax, by - ay)
      if (len > 0) {
        const ux = (bx - ax) / len
        const uy = (by - ay) / len
        for (let t = 0; t < len; t += DASH_PERIOD) {
          const u = Math.min(t + DASH_ON, len)
          paths.line.moveTo(ax + ux * t, ay + uy * t)
          paths.line.lineTo(ax + ux * u, ay + uy * u)
        }
      }
    }
    this.arrowPath(paths.arrow, e)
  }

  /** A triangle at the target end of edge `e`, its tip on the target's outline. */
  arrowPath(ctx: CanvasRenderingContext2D | Path2D, e: number) {
    const a = this.ea[e]
    const b = this.eb[e]
    const dx = this.xs[b] - this.xs[a]
    const dy = this.ys[b] - this.ys[a]
    const len = Math.hypot(dx, dy)
    const r = radius(this.typeOf[b]) + 1
    if (len <= r + 1) return
    const ux = dx / len
    const uy = dy / len
    const tipX = this.xs[b] - ux * r
    const tipY = this.ys[b] - uy * r
    const size = ARROW_SIZE
    ctx.moveTo(tipX, tipY)
    ctx.lineTo(tipX - ux * size - uy * size * 0.5, tipY - uy * size + ux * size * 0.5)
    ctx.lineTo(tipX - ux * size + uy * size * 0.5, tipY - uy * size - ux * size * 0.5)
    ctx.closePath()
  }
}
