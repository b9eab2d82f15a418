// Uniform grids over the graph's world coordinates, for hit testing: one over
// the nodes (by centre), one over the edges (each in the cells its bounding box
// covers; an edge that covers too many cells goes to a short list looked at
// every time instead).
export type Point = { x: number; y: number }

const MAX_EDGE_CELLS = 64

export class GridIndex {
  private readonly cells = new Map<number, number[]>()
  private readonly long: number[] = []
  private readonly x0: number
  private readonly y0: number
  private readonly cols: number

  constructor(
    bounds: { minX: number; minY: number; maxX: number; maxY: number },
    readonly cell: number,
  ) {
    this.x0 = bounds.minX
    this.y0 = bounds.minY
    this.cols = Math.max(1, Math.ceil((bounds.maxX - bounds.minX) / cell) + 1)
  }

  private col(x: number) {
    return Math.min(this.cols - 1, Math.max(0, Math.floor((x - this.x0) / this.cell)))
  }
  private row(y: number) {
    return Math.max(0, Math.floor((y - this.y0) / this.cell))
  }
  private add(c: number, r: number, item: number) {
    const key = r * this.cols + c
    const list = this.cells.get(key)
    if (list) list.push(item)
    else this.cells.set(key, [item])
  }

  insertPoint(item: number, x: number, y: number) {
    this.add(this.col(x), this.row(y), item)
  }

  removePoint(item: number, x: number, y: number) {
    const list = this.cells.get(this.row(y) * this.cols + this.col(x))
    const at = list ? list.indexOf(item) : -1
    if (list && at >= 0) list.splice(at, 1)
  }

  insertBox(item: number, ax: number, ay: number, bx: number, by: number) {
    const c0 = this.col(Math.min(ax, bx))
    const c1 = this.col(Math.max(ax, bx))
    const r0 = this.row(Math.min(ay, by))
    const r1 = this.row(Math.max(ay, by))
    if ((c1 - c0 + 1) * (r1 - r0 + 1) > MAX_EDGE_CELLS) {
      this.long.push(item)
      return
    }
    for (let r = r0; r <= r1; r++) for (let c = c0; c <= c1; c++) this.add(c, r, item)
  }

  /** Every item whose cell lies within `radius` of (x, y), and every long item; an item may come more than once. */
  near(x: number, y: number, radius: number, visit: (item: number) => void) {
    const c0 = this.col(x - radius)
    const c1 = this.col(x + radius)
    const r0 = this.row(y - radius)
    const r1 = this.row(y + radius)
    for (let r = r0; r <= r1; r++) {
      for (let c = c0; c <= c1; c++) {
        const list = this.cells.get(r * this.cols + c)
        if (list) for (const item of list) visit(item)
      }
    }
    for (const item of this.long) visit(item)
  }
}

/** Squared distance from p to the segment a–b. */
export function segmentDistance2(p: Point, a: Point, b: Point): number {
  const dx = b.x - a.x
  const dy = b.y - a.y
  const len2 = dx * dx + dy * dy
  const t = len2 === 0 ? 0 : Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2))
  const qx = a.x + t * dx - p.x
  const qy = a.y + t * dy - p.y
  return qx * qx + qy * qy
}
