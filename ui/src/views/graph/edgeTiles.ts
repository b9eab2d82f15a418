// The edges of a graph by tile of the world, each tile with kept paths of its
// edges made the first time it shows on screen. Each edge belongs to the tile of
// its midpoint; a tile's box grows to hold all of its edges, so the tiles a view
// needs are those whose boxes meet it. A frame strokes the kept paths of the tiles
// on screen and builds nothing while the nodes stay where they are.

/** Kept paths of one tile, by edge group: the lines, the arrows, and how many edges each group holds. */
export type TilePaths = { lines: Path2D[]; arrows: Path2D[]; counts: Int32Array }
export type Bounds = { minX: number; minY: number; maxX: number; maxY: number }

/** Edge groups a tile keeps paths for. */
export const EDGE_GROUPS = 4
/** About this many edges to a tile. */
const TILE_EDGES = 300
const MAX_TILES = 1024
/** Room around a tile's edges for their arrows. */
const ARROW_ROOM = 8

export class EdgeTiles {
  private readonly cell: number
  private readonly cols: number
  private readonly rows: number
  private readonly minX: number
  private readonly minY: number
  private readonly members: number[][]
  /** Each tile's box: x0, y0, x1, y1 (empty while x0 > x1). */
  private readonly boxes: Float64Array
  private readonly kept: (TilePaths | null)[]
  private readonly shownTiles: number[] = []

  constructor(bounds: Bounds, edges: number) {
    const w = Math.max(1, bounds.maxX - bounds.minX)
    const h = Math.max(1, bounds.maxY - bounds.minY)
    const tiles = Math.min(MAX_TILES, Math.max(1, Math.ceil(edges / TILE_EDGES)))
    this.cell = Math.max(1, Math.sqrt((w * h) / tiles))
    this.cols = Math.max(1, Math.ceil(w / this.cell))
    this.rows = Math.max(1, Math.ceil(h / this.cell))
    this.minX = bounds.minX
    this.minY = bounds.minY
    const n = this.cols * this.rows
    this.members = Array.from({ length: n }, () => [])
    this.boxes = new Float64Array(4 * n)
    for (let t = 0; t < n; t++) {
      this.boxes[4 * t] = this.boxes[4 * t + 1] = Infinity
      this.boxes[4 * t + 2] = this.boxes[4 * t + 3] = -Infinity
    }
    this.kept = new Array<TilePaths | null>(n).fill(null)
  }

  get tileCount() {
    return this.members.length
  }

  /** Puts edge `e`, from (ax, ay) to (bx, by), into the tile of its midpoint. */
  add(e: number, ax: number, ay: number, bx: number, by: number) {
    const col = Math.min(this.cols - 1, Math.max(0, Math.floor(((ax + bx) / 2 - this.minX) / this.cell)))
    const row = Math.min(this.rows - 1, Math.max(0, Math.floor(((ay + by) / 2 - this.minY) / this.cell)))
    const t = row * this.cols + col
    this.members[t].push(e)
    const box = this.boxes
    box[4 * t] = Math.min(box[4 * t], ax - ARROW_ROOM, bx - ARROW_ROOM)
    box[4 * t + 1] = Math.min(box[4 * t + 1], ay - ARROW_ROOM, by - ARROW_ROOM)
    box[4 * t + 2] = Math.max(box[4 * t + 2], ax + ARROW_ROOM, bx + ARROW_ROOM)
    box[4 * t + 3] = Math.max(box[4 * t + 3], ay + ARROW_ROOM, by + ARROW_ROOM)
  }

  /** The tiles holding edges whose boxes meet the rectangle (a list kept from call to call). */
  shown(x0: number, y0: number, x1: number, y1: number): readonly number[] {
    const out = this.shownTiles
    out.length = 0
    const box = this.boxes
    for (let t = 0; t < this.members.length; t++) {
      if (box[4 * t] > x1 || box[4 * t + 2] < x0 || box[4 * t + 1] > y1 || box[4 * t + 3] < y0) continue
      out.push(t)
    }
    return out
  }

  /**
   * The kept paths of tile `t`, made on the first call: `groupOf` gives an edge's
   * group (below 0: left out), `add` puts an edge into its group's paths.
   */
  paths(t: number, groupOf: (e: number) => number, add: (paths: { line: Path2D; arrow: Path2D }, e: number, group: number) => void): TilePaths {
    const hit = this.kept[t]
    if (hit) return hit
    const lines = Array.from({ length: EDGE_GROUPS }, () => new Path2D())
    const arrows = Array.from({ length: EDGE_GROUPS }, () => new Path2D())
    const counts = new Int32Array(EDGE_GROUPS)
    for (const e of this.members[t]) {
      const group = groupOf(e)
      if (group < 0) continue
      add({ line: lines[group], arrow: arrows[group] }, e, group)
      counts[group]++
    }
    const made = { lines, arrows, counts }
    this.kept[t] = made
    return made
  }
}
