import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeCanvas } from './fakeCanvas'
import { EdgeTiles } from './edgeTiles'
import { DASH_PERIOD, GraphScene, type Scene } from './graphScene'

beforeEach(() => {
  installFakeCanvas()
})
afterEach(() => {
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
})

/** A row of `n` nodes 100 apart, each joined to the next (every other edge unconfirmed), and an edge to a node not in the scene. */
function row(n: number): Scene {
  const nodes = Array.from({ length: n }, (_, i) => ({ id: `n${i}`, type: 'record' as const, label: `${i}`, x: i * 100, y: 0 }))
  const edges = nodes.slice(1).map((node, i) => ({ id: `e${i}`, from: nodes[i].id, to: node.id, confirmed: i % 2 === 0 }))
  edges.push({ id: 'lost', from: 'n0', to: 'gone', confirmed: true })
  return { nodes, edges, layoutKey: 'row' }
}

describe('GraphScene', () => {
  it('finds nodes and edges at a point, and follows a moved node', () => {
    const g = new GraphScene()
    g.set(row(5))
    expect(g.nodeAt(205, 3, 0)).toBe(2)
    expect(g.nodeAt(250, 0, 0)).toBe(-1)
    // Between n2 and n3 lies e2; the edge to a node not in the scene is nowhere.
    expect(g.edgeAt(250, 2, 4)).toBe(2)
    expect(g.edgesOf(0)).toEqual([0])
    expect(g.edgesOf(2)).toEqual([1, 2])
    g.moveNode(2, 200, 300)
    expect(g.nodeAt(200, 300, 0)).toBe(2)
    expect(g.nodeAt(200, 0, 0)).toBe(-1)
    g.reindex()
    expect(g.edgeAt(250, 2, 4)).toBe(-1)
  })

  it('keeps fades and highlights by id across a new scene; the same ids again change nothing', () => {
    const g = new GraphScene()
    g.set(row(3))
    expect(g.setFaded(new Set(['n1']))).toBe(true)
    expect(g.setFaded(new Set(['n1']))).toBe(false)
    expect(g.setHighlight(new Set(['n2']))).toBe(true)
    // The same ids in a scene in another order.
    const again = row(3)
    again.nodes.reverse()
    g.set(again)
    expect([...g.faded]).toEqual([0, 1, 0])
    expect([...g.highlight]).toEqual([1, 0, 0])
    // An edge at a faded node is drawn in its faded group.
    expect([0, 1].map((e) => g.edgeGroup(e))).toEqual([2, 3])
    expect(g.edgeGroup(2)).toBe(-1)
  })

  it('keeps the edges’ paths until a node moves or a fade changes them', () => {
    const g = new GraphScene()
    g.set(row(4))
    const plain = g.plainPaths()
    expect([...plain.counts]).toEqual([2, 1, 0, 0])
    expect(g.plainPaths()).toBe(plain)
    g.setHighlight(new Set(['n0']))
    expect(g.plainPaths()).not.toBe(plain)
    const again = g.plainPaths()
    g.moveNode(1, 100, 50)
    expect(g.plainPaths()).not.toBe(again)
    const moved = g.plainPaths()
    g.setFaded(null)
    expect(g.plainPaths()).toBe(moved)
  })

  it('keeps dashes and arrows by tile: an unconfirmed edge 100 long as dashes of every period, an arrow for each edge', () => {
    const g = new GraphScene()
    g.set(row(4))
    const tiles = g.tilesIn(-1000, -1000, 1000, 1000)
    const counts = [0, 0, 0, 0]
    let dashes = 0
    for (const t of tiles) {
      const p = g.tilePaths(t)
      expect(g.tilePaths(t)).toBe(p)
      p.counts.forEach((c, i) => (counts[i] += c))
      dashes += (p.lines[1] as unknown as { segments: number }).segments
      expect((p.arrows[0] as unknown as { segments: number }).segments + (p.arrows[1] as unknown as { segments: number }).segments).toBe(p.counts[0] + p.counts[1])
    }
    expect(counts).toEqual([2, 1, 0, 0])
    expect(dashes).toBe(Math.ceil(100 / DASH_PERIOD))
  })
})

describe('EdgeTiles', () => {
  it('puts each edge in the tile of its midpoint, whose box grows to hold it; a view meets only the tiles near it', () => {
    // A 1,000 × 1,000 world of 30,000 edges: ten tiles a side.
    const tiles = new EdgeTiles({ minX: 0, minY: 0, maxX: 1000, maxY: 1000 }, 30_000)
    expect(tiles.tileCount).toBe(100)
    // A short edge near the top left, and a long one whose midpoint is there too.
    tiles.add(0, 10, 10, 20, 20)
    tiles.add(1, -400, -400, 430, 430)
    tiles.add(2, 900, 900, 910, 910)
    expect(tiles.shown(0, 0, 50, 50)).toEqual([0])
    // Far from the top left, only the long edge's tile reaches.
    expect(tiles.shown(400, 400, 420, 420)).toEqual([0])
    expect(tiles.shown(880, 880, 1000, 1000)).toEqual([99])
    expect(tiles.shown(600, 100, 700, 200)).toEqual([])
  })
})
