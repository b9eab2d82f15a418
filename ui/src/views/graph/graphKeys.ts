// The graph from the keyboard: which node an arrow key goes to, and which edge
// Tab goes to among a node's edges.

/** The arrow keys as directions on screen. */
export const ARROWS: Record<string, readonly [number, number]> = {
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
}

/**
 * The node an arrow key goes to from (x, y): the nearest of those within 45° of
 * the direction (dx, dy), a node off that line counting as farther; -1 when none.
 * `skip` is the node the step starts from.
 */
export function nearestInDirection(xs: ArrayLike<number>, ys: ArrayLike<number>, x: number, y: number, dx: number, dy: number, skip = -1): number {
  let best = -1
  let bestCost = Infinity
  for (let i = 0; i < xs.length; i++) {
    if (i === skip) continue
    const vx = xs[i] - x
    const vy = ys[i] - y
    const along = vx * dx + vy * dy
    const across = Math.abs(vx * dy - vy * dx)
    if (along <= 0 || across > along) continue
    const cost = along + 2 * across
    if (cost < bestCost) {
      bestCost = cost
      best = i
    }
  }
  return best
}

/** The node nearest to (x, y), or -1 when there are none. */
export function nearestNode(xs: ArrayLike<number>, ys: ArrayLike<number>, x: number, y: number): number {
  let best = -1
  let bestD = Infinity
  for (let i = 0; i < xs.length; i++) {
    const d = (xs[i] - x) ** 2 + (ys[i] - y) ** 2
    if (d < bestD) {
      bestD = d
      best = i
    }
  }
  return best
}

/**
 * Where Tab (or Shift+Tab, `back`) goes among a node's edges `edges` from the
 * edge `current` (-1: the node itself is selected): an edge, 'node' (back to the
 * node, from its first edge), or 'leave' (past the last edge, or back from the
 * node: the focus leaves the canvas as Tab would).
 */
export function stepEdge(edges: readonly number[], current: number, back: boolean): number | 'node' | 'leave' {
  const at = current < 0 ? -1 : edges.indexOf(current)
  if (back) {
    if (at < 0) return current < 0 ? 'leave' : 'node'
    return at === 0 ? 'node' : edges[at - 1]
  }
  const next = at + 1
  return next < edges.length ? edges[next] : 'leave'
}
