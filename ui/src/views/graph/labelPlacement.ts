// Where the canvas puts node labels, in screen pixels: under each node where there
// is room, else above it, to its right or to its left; never over another node
// nor over a label already placed. Labels are placed in the order given (the
// caller's priority); a forced label (the selected node, a search hit) is always
// placed, where it covers the least, and no label that comes after it is placed
// over it.

/** A node as drawn on screen: its centre and half its size (its shape fits in that square). */
export type ScreenNode = { x: number; y: number; r: number }

export type LabelRequest = {
  /** The node's index in the list of nodes on screen. */
  node: number
  /** The label box's size. */
  w: number
  h: number
  forced: boolean
}

/** A placed label: its node and its box (top left corner and size). */
export type PlacedLabel = { node: number; x: number; y: number; w: number; h: number }

/** The gap between a node's outline and its label. */
export const LABEL_GAP = 3

type Box = { x: number; y: number; w: number; h: number }

/** The places a label may take around its node, in order of preference. */
function spots(n: ScreenNode, w: number, h: number): Box[] {
  return [
    { x: n.x - w / 2, y: n.y + n.r + LABEL_GAP, w, h },
    { x: n.x - w / 2, y: n.y - n.r - LABEL_GAP - h, w, h },
    { x: n.x + n.r + LABEL_GAP, y: n.y - h / 2, w, h },
    { x: n.x - n.r - LABEL_GAP - w, y: n.y - h / 2, w, h },
  ]
}

const overlap = (a: Box, b: Box) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h

/** Area of the overlap of two boxes. */
const shared = (a: Box, b: Box) =>
  Math.max(0, Math.min(a.x + a.w, b.x + b.w) - Math.max(a.x, b.x)) * Math.max(0, Math.min(a.y + a.h, b.y + b.h) - Math.max(a.y, b.y))

/** Boxes in a grid of square cells, to find those near a box quickly. */
class BoxGrid {
  private readonly cells = new Map<number, number[]>()
  readonly boxes: Box[] = []
  constructor(private readonly cell: number) {}
  private span(b: Box) {
    return {
      c0: Math.floor(b.x / this.cell),
      c1: Math.floor((b.x + b.w) / this.cell),
      r0: Math.floor(b.y / this.cell),
      r1: Math.floor((b.y + b.h) / this.cell),
    }
  }
  add(b: Box, id = this.boxes.length) {
    this.boxes[id] = b
    const { c0, c1, r0, r1 } = this.span(b)
    for (let r = r0; r <= r1; r++)
      for (let c = c0; c <= c1; c++) {
        const key = r * 65_536 + c
        const list = this.cells.get(key)
        if (list) list.push(id)
        else this.cells.set(key, [id])
      }
  }
  /** Calls `visit` with each box id near `b` (an id may come more than once); stops when it returns true. */
  near(b: Box, visit: (id: number) => boolean): boolean {
    const { c0, c1, r0, r1 } = this.span(b)
    for (let r = r0; r <= r1; r++)
      for (let c = c0; c <= c1; c++) {
        const list = this.cells.get(r * 65_536 + c)
        if (list) for (const id of list) if (visit(id)) return true
      }
    return false
  }
}

/**
 * Places the labels of `requests`, in their order, around the `nodes` on screen.
 * A label that finds no free spot is left out unless it is forced; a forced one
 * then takes the spot that covers the least of other nodes and labels.
 */
export function placeLabels(nodes: readonly ScreenNode[], requests: readonly LabelRequest[]): PlacedLabel[] {
  let cell = 32
  for (const n of nodes) cell = Math.max(cell, 2 * n.r)
  const discs = new BoxGrid(cell)
  nodes.forEach((n, i) => discs.add({ x: n.x - n.r, y: n.y - n.r, w: 2 * n.r, h: 2 * n.r }, i))
  const labels = new BoxGrid(cell)
  const placed: PlacedLabel[] = []
  const blocked = (box: Box, own: number) =>
    discs.near(box, (i) => i !== own && overlap(box, discs.boxes[i])) || labels.near(box, (i) => overlap(box, labels.boxes[i]))
  const covered = (box: Box, own: number) => {
    let area = 0
    const seen = new Set<number>()
    discs.near(box, (i) => {
      if (i !== own && !seen.has(i)) area += shared(box, discs.boxes[i])
      seen.add(i)
      return false
    })
    seen.clear()
    labels.near(box, (i) => {
      if (!seen.has(i)) area += shared(box, labels.boxes[i])
      seen.add(i)
      return false
    })
    return area
  }
  for (const req of requests) {
    const n = nodes[req.node]
    const candidates = spots(n, req.w, req.h)
    let box = candidates.find((b) => !blocked(b, req.node))
    if (!box && req.forced) {
      let least = Infinity
      for (const b of candidates) {
        const area = covered(b, req.node)
        if (area < least) {
          least = area
          box = b
        }
      }
    }
    if (!box) continue
    labels.add(box)
    placed.push({ node: req.node, ...box })
  }
  return placed
}
