import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fakeContext, installFakeCanvas, nextFrame, type Drawn } from './fakeCanvas'
import { communityBorder, nodeStyles, type SceneEdge, type SceneNode } from './graphModel'
import { clipSegment, GraphRenderer, LABEL_ZOOM, LARGE_LABEL_ZOOM, type HoveredNode, type Scene } from './graphRenderer'

let drawn: Drawn
let canvas: HTMLCanvasElement
let renderer: GraphRenderer
const handlers = { onRelease: vi.fn(), onSelectEdge: vi.fn() }

beforeEach(() => {
  drawn = installFakeCanvas()
  canvas = document.createElement('canvas')
  document.body.appendChild(canvas)
  renderer = new GraphRenderer(canvas, handlers)
  renderer.resize(800, 600, 2)
})
afterEach(() => {
  renderer.destroy()
  canvas.remove()
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
  handlers.onRelease.mockReset()
  handlers.onSelectEdge.mockReset()
})

/** `n` nodes on a square grid 100 apart, each joined to the next; every third edge unconfirmed. */
function gridScene(n: number, extra: Partial<SceneNode> = {}): Scene {
  const side = Math.ceil(Math.sqrt(n))
  const types = ['record', 'topic', 'goal'] as const
  const nodes: SceneNode[] = Array.from({ length: n }, (_, i) => ({
    id: `n${i}`,
    type: types[i % 3],
    label: `节点 ${i}`,
    x: (i % side) * 100,
    y: Math.floor(i / side) * 100,
    ...extra,
  }))
  const edges: SceneEdge[] = nodes.slice(1).map((node, i) => ({ id: `e${i}`, from: nodes[i].id, to: node.id, confirmed: i % 3 !== 0 }))
  return { nodes, edges, layoutKey: 'whole' }
}

async function frame() {
  drawn.paints.length = 0
  drawn.texts.length = 0
  drawn.rects.length = 0
  drawn.roundRects = 0
  renderer.requestDraw()
  await nextFrame()
}

/** Records drawn in the last frame: those in record-coloured fill paths and those filled as rectangles on their own. */
const recordsDrawn = () =>
  drawn.paints.filter((p) => p.op === 'fill' && p.style === nodeStyles.record.fill).reduce((s, p) => s + p.segments, 0) +
  drawn.rects.filter((r) => r.style === nodeStyles.record.fill).length

const hook = () => ({ nodes: renderer.drawnNodes(), edges: renderer.drawnEdges(), view: renderer.viewState() })
const mouse = (type: string, target: EventTarget, x: number, y: number) =>
  target.dispatchEvent(new MouseEvent(type, { clientX: x, clientY: y, button: 0, bubbles: true, cancelable: true }))

describe('GraphRenderer drawing', () => {
  it('draws in one pass: paths batched by style, the same number of strokes and other fills for 30 or 3,000 nodes', async () => {
    const counts = []
    const recordFills = () => drawn.paints.filter((p) => p.op === 'fill' && p.style === nodeStyles.record.fill)
    for (const n of [30, 3000]) {
      renderer.setScene({ ...gridScene(n), layoutKey: `g${n}` })
      await frame()
      // Every record drawn, small squares in paths of at most 64.
      expect(recordsDrawn()).toBe(n / 3)
      expect(recordFills().length).toBe(Math.ceil(n / 3 / 64))
      // Borders drawn, labels not yet (they would add a fill for the smaller graph only).
      renderer.zoomAt(0.5)
      await frame()
      counts.push({
        strokes: drawn.paints.filter((p) => p.op === 'stroke').length,
        fills: drawn.paints.filter((p) => p.op === 'fill').length - recordFills().length,
      })
    }
    expect(counts[0]).toEqual(counts[1])
    expect(counts[1].strokes).toBeLessThanOrEqual(6)
  })

  it('draws small records as squares in short paths (their borders one by one, once shown), and records large enough to show their corners rounded in one path', async () => {
    // 900 nodes, 300 of them records, 100 apart: fitted to 800 × 600 they are a few pixels wide.
    renderer.setScene(gridScene(900))
    const recordPaths = () => drawn.paints.filter((p) => p.op === 'fill' && p.style === nodeStyles.record.fill).map((p) => p.segments)
    for (const [zoom, borders, rounded] of [
      [0, false, false],
      [0.3, false, false],
      [0.5, true, false],
      [1, false, true],
    ] as const) {
      renderer.fit()
      if (zoom > 0) renderer.zoomAt(zoom)
      await frame()
      const shown = {
        zoom,
        alone: drawn.rects.some((r) => !r.stroke && r.style === nodeStyles.record.fill),
        borders: drawn.rects.some((r) => r.stroke && r.style === nodeStyles.record.border),
        rounded: drawn.roundRects > 0,
        // Square ones in paths of 64 (the last one the rest), rounded ones in one path.
        paths: recordPaths(),
      }
      const n = recordsDrawn()
      expect(n).toBeGreaterThan(0)
      const squarePaths = Array.from({ length: Math.ceil(n / 64) }, (_, j) => Math.min(64, n - 64 * j))
      expect(shown).toEqual({ zoom, alone: false, borders, rounded, paths: rounded ? [n] : squarePaths })
    }
  })

  it('near in strokes kept paths of dashes and arrows, made once and not again while the view pans or zooms', async () => {
    const made = vi.fn()
    const Kept = globalThis.Path2D
    vi.stubGlobal(
      'Path2D',
      class extends Kept {
        constructor() {
          super()
          made()
        }
      },
    )
    // 9 nodes 100 apart: edges e0..e7, e0, e3 and e6 unconfirmed.
    renderer.setScene(gridScene(9))
    const paints = (op: 'stroke' | 'fill', style: string) => drawn.paints.filter((p) => p.op === op && p.style === style)
    renderer.fit()
    renderer.zoomAt(1)
    await frame()
    expect(made).toHaveBeenCalled()
    // Solid edges as one line each; the three unconfirmed ones (100 long) as 12 dashes each of 6 of every 9 units.
    expect(paints('stroke', '#64748b').reduce((n, p) => n + p.segments, 0)).toBe(5)
    const dashes = paints('stroke', '#f59e0b').flatMap((p) => p.points ?? [])
    expect(dashes).toHaveLength(3 * 12 * 2)
    expect(Math.hypot(dashes[1][0] - dashes[0][0], dashes[1][1] - dashes[0][1])).toBeCloseTo(6)
    // An arrow for every edge, in the colour of its line.
    const arrows = (style: string) => paints('fill', style).filter((p) => p.points).reduce((n, p) => n + p.segments, 0)
    expect([arrows('#64748b'), arrows('#f59e0b')]).toEqual([5, 3])
    made.mockReset()
    for (const zoom of [1.5, 2, 3, 1]) {
      renderer.zoomAt(zoom, 100, 100)
      await frame()
      expect({ zoom, made: made.mock.calls.length }).toEqual({ zoom, made: 0 })
    }
    // A node moved: its edges are made again where it is.
    const n4 = hook().nodes.find((n) => n.id === 'n4')!
    mouse('mousedown', canvas, n4.px, n4.py)
    mouse('mousemove', window, n4.px + 30, n4.py)
    await frame()
    mouse('mouseup', window, n4.px + 30, n4.py)
    expect(made).toHaveBeenCalled()
    const moved = hook().nodes.find((n) => n.id === 'n4')!
    expect(drawn.paints.flatMap((p) => p.points ?? [])).toContainEqual([moved.x, moved.y])
  })

  it('strokes edges a device pixel wide at every zoom (the hovered and the selected wider), whatever the borders left', async () => {
    // Nodes in communities: their borders are the widest. The canvas has 2 device pixels to a CSS pixel.
    renderer.setScene({ ...gridScene(9), nodes: gridScene(9).nodes.map((n) => ({ ...n, community: 1 })) })
    const px = (style: string) => [...new Set(drawn.paints.filter((p) => p.op === 'stroke' && p.style === style).map((p) => +(p.width * hook().view.zoom).toFixed(3)))]
    for (const zoom of [0.5, 1, 2, 4, 0.5, 0.3]) {
      renderer.fit()
      renderer.zoomAt(zoom)
      await frame()
      expect({ zoom, confirmed: px('#64748b'), unconfirmed: px('#f59e0b') }).toEqual({ zoom, confirmed: [0.5], unconfirmed: [0.5] })
    }
    renderer.fit()
    renderer.zoomAt(3)
    // The pointer over the middle of e1 (confirmed, n1 → n2): that edge is drawn again over the rest, wider.
    const e1 = hook().edges.find((e) => e.id === 'e1')!
    mouse('mousemove', canvas, e1.px, e1.py)
    await frame()
    expect(px('#64748b')).toEqual([0.5, 2.5])
    renderer.selectEdge('e1')
    await frame()
    expect(px('#ef4444')).toEqual([3])
  })

  it('far out strokes kept paths of every edge (the selected one drawn again over them), made again when a fade or a dragged node changes them', async () => {
    // 9 nodes 100 apart: edges e0..e7, e0, e3 and e6 unconfirmed; fitted to 800 × 600 far below 0.8×.
    renderer.setScene({ ...gridScene(9), layoutKey: 'far' })
    renderer.resize(200, 150, 1)
    expect(hook().view.zoom).toBeLessThan(0.8)
    const strokes = () => drawn.paints.filter((p) => p.op === 'stroke').map((p) => ({ style: p.style, segments: p.segments }))
    await frame()
    expect(strokes()).toEqual([
      { style: '#64748b', segments: 5 },
      { style: '#f59e0b', segments: 3 },
    ])
    // A selected edge is drawn again over the kept paths, in its own colour: they stay as they were.
    renderer.selectEdge('e1')
    await frame()
    expect(strokes()).toEqual([
      { style: '#64748b', segments: 5 },
      { style: '#f59e0b', segments: 3 },
      { style: '#ef4444', segments: 1 },
    ])
    renderer.selectEdge(null)
    // Edges at a faded node go into the faded paths (e0, unconfirmed, is n0's only edge).
    renderer.setFaded(new Set(['n0']))
    await frame()
    expect(strokes()).toEqual([
      { style: '#64748b', segments: 5 },
      { style: '#f59e0b', segments: 2 },
      { style: '#f59e0b', segments: 1 },
    ])
    renderer.setFaded(null)
    // A node dragged far out: its edges follow it.
    const n4 = hook().nodes.find((n) => n.id === 'n4')!
    const k = hook().view.zoom
    mouse('mousedown', canvas, n4.px, n4.py)
    mouse('mousemove', window, n4.px + 20, n4.py)
    mouse('mousemove', window, n4.px + 40, n4.py)
    await frame()
    const moved = hook().nodes.find((n) => n.id === 'n4')!
    expect(moved.x).toBeCloseTo(n4.x + 40 / k)
    const points = drawn.paints.filter((p) => p.op === 'stroke').flatMap((p) => p.points ?? [])
    expect(points).toContainEqual([moved.x, moved.y])
    expect(points).not.toContainEqual([n4.x, n4.y])
    mouse('mouseup', window, n4.px + 40, n4.py)
  })

  it('fits every node on open, and culls what is off screen once zoomed in', async () => {
    renderer.setScene(gridScene(400))
    await frame()
    const { nodes } = hook()
    const xs = nodes.map((n) => n.px)
    const ys = nodes.map((n) => n.py)
    expect(Math.min(...xs)).toBeGreaterThanOrEqual(0)
    expect(Math.max(...xs)).toBeLessThanOrEqual(800)
    expect(Math.max(...ys) - Math.min(...ys)).toBeGreaterThan(600 / 2)
    const all = recordsDrawn()
    renderer.zoomAt(3)
    await frame()
    const some = recordsDrawn()
    expect(some).toBeGreaterThan(0)
    expect(some).toBeLessThan(all / 10)
  })

  it('labels only readable nodes that do not overlap, and always the selected node and the search hits', async () => {
    const scene = gridScene(400)
    // Two nodes on one spot: their labels do not overlap.
    scene.nodes[1] = { ...scene.nodes[1], x: scene.nodes[0].x, y: scene.nodes[0].y }
    renderer.setScene(scene)
    renderer.selectNode('n200')
    renderer.setHighlight(new Set(['n5', 'n6']))
    await frame()
    expect(renderer.zoom).toBeLessThan(LABEL_ZOOM)
    expect(hook().nodes.filter((n) => n.labelled).map((n) => n.id)).toEqual(['n5', 'n6', 'n200'])
    // Drawn at a readable size, though the view is far out.
    expect(drawn.texts.every((t) => Number.parseFloat(t.font) >= 11)).toBe(true)

    const n0 = hook().nodes[0]
    renderer.zoomAt(1.5, n0.px, n0.py)
    await frame()
    const labelled = hook().nodes.filter((n) => n.labelled)
    expect(labelled.length).toBeGreaterThan(10)
    expect(labelled.some((n) => n.id === 'n0') || labelled.some((n) => n.id === 'n1')).toBe(true)
    const at0 = drawn.texts.filter((t) => Math.abs(t.x - n0.px) < 1 && Math.abs(t.y - n0.py) < 40)
    expect(new Set(at0.map((t) => t.y)).size).toBe(at0.length)
    expect(drawn.texts.length).toBe(labelled.length)
  })

  it('draws again for a changed fade or highlight, not for the same ids handed over again', async () => {
    renderer.setScene(gridScene(9))
    await nextFrame()
    const cases: [string, () => void, boolean][] = [
      ['no fade again', () => renderer.setFaded(null), false],
      ['no highlight again', () => renderer.setHighlight(new Set()), false],
      ['a fade', () => renderer.setFaded(new Set(['n1', 'n2'])), true],
      ['the same fade in a new set', () => renderer.setFaded(new Set(['n2', 'n1'])), false],
      ['another fade of the same size', () => renderer.setFaded(new Set(['n1', 'n3'])), true],
      ['a highlight', () => renderer.setHighlight(new Set(['n4'])), true],
      ['the same highlight', () => renderer.setHighlight(new Set(['n4'])), false],
      ['no highlight', () => renderer.setHighlight(new Set()), true],
      ['no fade', () => renderer.setFaded(null), true],
    ]
    for (const [what, change, draws] of cases) {
      const before = renderer.viewState().frames
      change()
      await nextFrame()
      expect({ what, drew: renderer.viewState().frames > before }).toEqual({ what, drew: draws })
    }
    expect(hook().nodes.filter((n) => n.faded || n.highlight)).toEqual([])
  })

  it('a node in a community keeps its community border when selected; others show the selection colour', async () => {
    const scene = gridScene(3)
    scene.nodes[0] = { ...scene.nodes[0], community: 9 }
    renderer.setScene(scene)
    const borders = async () => {
      await frame()
      return drawn.paints.filter((p) => p.op === 'stroke').map((p) => p.style)
    }
    renderer.selectNode('n0')
    expect(await borders()).toContain(communityBorder(9))
    expect(await borders()).not.toContain('#6366f1')
    renderer.selectNode('n1')
    expect(await borders()).toContain('#6366f1')
  })
})

describe('GraphRenderer labels', () => {
  /** Labelled node ids after a frame at zoom `k` about the first node. */
  async function labelledAt(k: number) {
    const n0 = hook().nodes[0]
    renderer.zoomAt(k, n0.px, n0.py)
    await frame()
    return hook().nodes.filter((n) => n.labelled).length
  }

  // A graph of more than 5,000 nodes and edges labels its nodes from 2× on; a
  // smaller one from 0.6×. Nodes 50 apart, as the core places them.
  it.each([
    ['1,551 nodes and 4,000 edges', 1551, 4000, LARGE_LABEL_ZOOM],
    ['1,000 nodes and 2,000 edges', 1000, 2000, LABEL_ZOOM],
  ])('%s: no labels just below the zoom where they start, labels from it on, up to the largest zoom', async (_what, n, m, from) => {
    const scene = gridScene(n)
    for (const node of scene.nodes) {
      node.x /= 2
      node.y /= 2
    }
    scene.edges = Array.from({ length: m }, (_, i) => ({ id: `e${i}`, from: `n${i % n}`, to: `n${(i * 7 + 1) % n}`, confirmed: true }))
    renderer.setScene(scene)
    expect(await labelledAt(from * 0.95)).toBe(0)
    for (const k of [from, 3, 4]) expect({ k, labels: (await labelledAt(k)) > 3 }).toEqual({ k, labels: true })
  })

  it('labels are drawn at a readable size once zoomed in, not ever larger', async () => {
    renderer.setScene(gridScene(30))
    await labelledAt(4)
    const sizes = drawn.texts.map((t) => Number.parseFloat(t.font))
    expect(sizes.length).toBeGreaterThan(0)
    expect(Math.max(...sizes)).toBeLessThanOrEqual(12)
  })

  it('a label covers no other node: a record 25 px above a goal is labelled above itself', async () => {
    renderer.setScene({
      nodes: [
        { id: 'r', type: 'record', label: '记录', x: 0, y: 0 },
        { id: 'g', type: 'goal', label: '目标 0%', x: 0, y: 25 },
        { id: 'far', type: 'topic', label: '远', x: 600, y: 600 },
      ],
      edges: [],
      layoutKey: 'x',
    })
    await labelledAt(1)
    const nodes = hook().nodes
    const k = hook().view.zoom
    const box = (t: { text: string; x: number; y: number; font: string }) => {
      const size = Number.parseFloat(t.font)
      const w = ((Array.from(t.text).length * 6 * size) / 10) + 4
      return { x: t.x - w / 2, y: t.y - 2, w, h: size + 4 }
    }
    const labelOf = (id: string) => drawn.texts.find((t) => t.text === nodes.find((n) => n.id === id)!.label)
    expect(labelOf('r')).toBeDefined()
    expect(labelOf('g')).toBeDefined()
    for (const t of drawn.texts) {
      const b = box(t)
      for (const n of nodes) {
        if (n.label === t.text) continue
        const r = (n.type === 'goal' ? 22 : 18) * k
        const covers = b.x < n.px + r && n.px - r < b.x + b.w && b.y < n.py + r && n.py - r < b.y + b.h
        expect({ label: t.text, over: n.id, covers }).toEqual({ label: t.text, over: n.id, covers: false })
      }
    }
    expect(labelOf('r')!.y).toBeLessThan(nodes[0].py)
  })

  it('names the node under the pointer, and nothing once the pointer leaves it or the view moves', () => {
    const hovers: (HoveredNode | null)[] = []
    renderer.setHandlers({ ...handlers, onHover: (h) => hovers.push(h) })
    renderer.setScene(gridScene(9))
    const n4 = hook().nodes[4]
    mouse('mousemove', canvas, n4.px + 2, n4.py - 2)
    mouse('mousemove', canvas, n4.px + 3, n4.py - 1)
    expect(hovers).toEqual([{ id: 'n4', label: '节点 4', x: n4.px, y: n4.py, r: expect.any(Number) }])
    // Between four nodes.
    const n8 = hook().nodes[8]
    mouse('mousemove', canvas, (n4.px + n8.px) / 2, (n4.py + n8.py) / 2)
    expect(hovers.at(-1)).toBeNull()
    mouse('mousemove', canvas, n4.px, n4.py)
    expect(hovers.at(-1)?.id).toBe('n4')
    canvas.dispatchEvent(new WheelEvent('wheel', { deltaY: -100, clientX: n4.px, clientY: n4.py, cancelable: true }))
    expect(hovers.at(-1)).toBeNull()
    mouse('mousemove', canvas, n4.px, n4.py)
    expect(hovers.at(-1)?.id).toBe('n4')
    canvas.dispatchEvent(new MouseEvent('mouseleave'))
    expect(hovers.at(-1)).toBeNull()
  })
})

describe('GraphRenderer pointer', () => {
  beforeEach(() => {
    renderer.setScene({
      nodes: [
        { id: 'a', type: 'record', label: 'A', x: 0, y: 0 },
        { id: 'b', type: 'topic', label: 'B', x: 400, y: 0 },
        { id: 'c', type: 'goal', label: 'C', x: 200, y: 300 },
      ],
      edges: [{ id: 'ab', from: 'a', to: 'b', confirmed: false }],
      layoutKey: 'x',
    })
  })
  const at = (id: string) => hook().nodes.find((n) => n.id === id)!

  it('hits nodes and edges through the grid; a click selects, a click on empty space clears', () => {
    const a = at('a')
    expect(renderer.hit(a.px + 5, a.py - 5)).toBe('a')
    expect(renderer.hit(a.px + 60, a.py + 60)).toBeNull()
    const ab = hook().edges[0]
    mouse('mousedown', canvas, ab.px, ab.py + 2)
    mouse('mouseup', window, ab.px, ab.py + 2)
    expect(handlers.onSelectEdge).toHaveBeenLastCalledWith('ab')
    expect(hook().edges[0].selected).toBe(true)
    mouse('mousedown', canvas, a.px, a.py)
    mouse('mouseup', window, a.px, a.py)
    expect(at('a').selected).toBe(true)
    expect(handlers.onSelectEdge).toHaveBeenLastCalledWith(null)
    const c = at('c')
    mouse('mousedown', canvas, c.px + 100, c.py)
    mouse('mouseup', window, c.px + 100, c.py)
    expect(hook().nodes.some((n) => n.selected)).toBe(false)
  })

  it('a press that moves less than the threshold is a click; past it the node follows and is released', () => {
    const c = at('c')
    mouse('mousedown', canvas, c.px, c.py)
    mouse('mousemove', window, c.px + 2, c.py + 1)
    mouse('mouseup', window, c.px + 2, c.py + 1)
    expect(handlers.onRelease).not.toHaveBeenCalled()
    expect(at('c')).toMatchObject({ x: 200, y: 300, selected: true })

    const k = hook().view.zoom
    mouse('mousedown', canvas, c.px, c.py)
    mouse('mousemove', window, c.px + 50 * k, c.py - 20 * k)
    mouse('mousemove', window, c.px + 100 * k, c.py - 40 * k)
    mouse('mouseup', window, c.px + 100 * k, c.py - 40 * k)
    expect(handlers.onRelease).toHaveBeenCalledTimes(1)
    const [id, grabbed, released] = handlers.onRelease.mock.calls[0]
    expect([id, grabbed]).toEqual(['c', { x: 200, y: 300 }])
    expect(released.x).toBeCloseTo(300)
    expect(released.y).toBeCloseTo(260)
    // The grid follows: the node is hit at its new place.
    const moved = at('c')
    expect(renderer.hit(moved.px, moved.py)).toBe('c')
    expect(renderer.hit(c.px, c.py)).toBeNull()
  })

  // A new scene can come while the pointer is down (the analysis adds community
  // borders a second or more after the graph): the gesture goes on with it.
  it.each([
    ['pans on', 'empty'],
    ['drags the node on', 'c'],
  ])('a press that a refreshed scene interrupts %s, following the pointer to the release', (_what, pressed) => {
    const start = pressed === 'empty' ? { px: 700, py: 580 } : at('c')
    const before = at('a')
    const k = hook().view.zoom
    mouse('mousedown', canvas, start.px, start.py)
    mouse('mousemove', window, start.px + 30, start.py + 10)
    // The same graph again, in new objects, another order and with communities.
    renderer.setScene({
      nodes: [
        { id: 'c', type: 'goal', label: 'C', x: 200, y: 300, community: 1 },
        { id: 'b', type: 'topic', label: 'B', x: 400, y: 0, community: 2 },
        { id: 'a', type: 'record', label: 'A', x: 0, y: 0, community: 1 },
      ],
      edges: [{ id: 'ab', from: 'a', to: 'b', confirmed: false }],
      layoutKey: 'x',
    })
    mouse('mousemove', window, start.px + 60, start.py + 20)
    mouse('mousemove', window, start.px + 90, start.py + 30)
    mouse('mouseup', window, start.px + 90, start.py + 30)
    if (pressed === 'empty') {
      expect(at('a').px - before.px).toBeCloseTo(90)
      expect(at('a').py - before.py).toBeCloseTo(30)
      expect(handlers.onRelease).not.toHaveBeenCalled()
      return
    }
    expect(at('a')).toMatchObject({ px: before.px, py: before.py })
    expect(handlers.onRelease).toHaveBeenCalledTimes(1)
    const [id, grabbed, released] = handlers.onRelease.mock.calls[0]
    expect([id, grabbed]).toEqual(['c', { x: 200, y: 300 }])
    expect(released.x).toBeCloseTo(200 + 90 / k)
    expect(released.y).toBeCloseTo(300 + 30 / k)
    expect(renderer.hit(start.px + 90, start.py + 30)).toBe('c')
  })

  it('a press on a node that a refreshed scene removed ends there', () => {
    const c = at('c')
    mouse('mousedown', canvas, c.px, c.py)
    mouse('mousemove', window, c.px + 30, c.py)
    renderer.setScene({ nodes: [{ id: 'a', type: 'record', label: 'A', x: 0, y: 0 }], edges: [], layoutKey: 'x' })
    const a = at('a')
    mouse('mousemove', window, c.px + 60, c.py)
    mouse('mouseup', window, c.px + 60, c.py)
    expect(handlers.onRelease).not.toHaveBeenCalled()
    expect(at('a')).toMatchObject({ px: a.px, py: a.py, x: 0, y: 0 })
  })

  it('a drag on empty space pans and the wheel zooms about the pointer', () => {
    const before = at('a')
    mouse('mousedown', canvas, 700, 580)
    mouse('mousemove', window, 720, 590)
    mouse('mousemove', window, 740, 600)
    mouse('mouseup', window, 740, 600)
    const after = at('a')
    expect(after.px - before.px).toBeCloseTo(40)
    expect(after.py - before.py).toBeCloseTo(20)
    expect(handlers.onSelectEdge).not.toHaveBeenCalled()
    const k = hook().view.zoom
    canvas.dispatchEvent(new WheelEvent('wheel', { deltaY: -200, clientX: after.px, clientY: after.py, cancelable: true }))
    expect(hook().view.zoom).toBeGreaterThan(k)
    expect(at('a').px).toBeCloseTo(after.px)
    expect(at('a').py).toBeCloseTo(after.py)
  })
})

describe('GraphRenderer while the view moves', () => {
  /** A renderer whose context can copy canvases; `drawImage` counts the copies. */
  async function copyingRenderer(slowDrawing: boolean) {
    const drawImage = vi.fn()
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(() => {
      const ctx = fakeContext(drawn)
      Object.assign(ctx, { drawImage })
      return ctx as never
    })
    renderer.destroy()
    renderer = new GraphRenderer(canvas, handlers)
    renderer.resize(800, 600, 2)
    // A slow whole drawing: the clock runs 100 ms between each of the drawing's looks at it.
    let t = 0
    const clock = slowDrawing ? vi.spyOn(performance, 'now').mockImplementation(() => (t += 100)) : null
    renderer.setScene(gridScene(90))
    await frame()
    clock?.mockRestore()
    return drawImage
  }
  const strokes = () => drawn.paints.filter((p) => p.op === 'stroke').length
  /** A drag on empty space, then a wheel step, a frame after each. */
  async function move() {
    drawn.paints.length = 0
    drawn.rects.length = 0
    mouse('mousedown', canvas, 790, 590)
    mouse('mousemove', window, 770, 580)
    await nextFrame()
    mouse('mousemove', window, 750, 570)
    canvas.dispatchEvent(new WheelEvent('wheel', { deltaY: -100, clientX: 400, clientY: 300, cancelable: true }))
    await nextFrame()
    mouse('mouseup', window, 750, 570)
  }

  it('draws a quickly drawn graph whole, edges and all, in every frame while panning or zooming', async () => {
    const drawImage = await copyingRenderer(false)
    const before = renderer.viewState().frames
    await move()
    expect(drawImage).not.toHaveBeenCalled()
    expect(renderer.viewState().frames - before).toBe(2)
    expect(drawn.paints.filter((p) => p.op === 'stroke' && p.style === '#64748b')).toHaveLength(2)
    // The records in both frames (30 in the graph).
    expect(recordsDrawn()).toBeGreaterThan(30)
  })

  it('moves the last whole drawing of a slowly drawn graph while panning or zooming, and draws it whole once the view rests', async () => {
    const drawImage = await copyingRenderer(true)
    expect(strokes()).toBeGreaterThan(0)
    // The frames show the copy, nothing is drawn shape by shape.
    await move()
    expect(drawn.paints).toEqual([])
    // One copy taken at the start of the move, drawn once per frame.
    expect(drawImage.mock.calls.length).toBeGreaterThanOrEqual(3)
    // Hits follow the moved view at once.
    const a = hook().nodes.find((n) => n.id === 'n0')!
    expect(renderer.hit(a.px, a.py)).toBe('n0')
    // At rest the whole graph is drawn again at the new view.
    // The rest is a timer of the renderer's: wait for it, on a machine of any load.
    await vi.waitFor(() => expect(strokes()).toBeGreaterThan(0), { timeout: 30_000 })
    expect(drawn.paints.filter((p) => p.op === 'fill' && p.style === nodeStyles.record.fill)).not.toEqual([])
  })
})

describe('GraphRenderer choosing between whole drawings and copies', () => {
  let now = 0
  /** A renderer that can copy canvases, on a clock that moves only when told (a drawing then takes no time). */
  function renderer2() {
    const drawImage = vi.fn()
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(() => Object.assign(fakeContext(drawn), { drawImage }) as never)
    vi.spyOn(performance, 'now').mockImplementation(() => now)
    renderer.destroy()
    renderer = new GraphRenderer(canvas, handlers)
    renderer.resize(800, 600, 2)
    return drawImage
  }
  /** Runs `draw` with every look at the clock 100 ms after the one before: a slow drawing. */
  async function slowly(draw: () => unknown) {
    const spy = vi.spyOn(performance, 'now').mockImplementation(() => (now += 100))
    await draw()
    spy.mockImplementation(() => now)
  }
  const wholeStrokes = () => drawn.paints.filter((p) => p.op === 'stroke').length

  it('a slow first drawing of a new scene does not hold a quick graph in copies: the move is drawn whole', async () => {
    const drawImage = renderer2()
    await slowly(() => renderer.setScene(gridScene(90)))
    await frame()
    drawn.paints.length = 0
    mouse('mousedown', canvas, 790, 590)
    for (let i = 1; i <= 3; i++) {
      mouse('mousemove', window, 790 - 10 * i, 590)
      await nextFrame()
    }
    mouse('mouseup', window, 760, 590)
    expect(drawImage).not.toHaveBeenCalled()
    expect(wholeStrokes()).toBeGreaterThan(0)
  })

  it('copies shown while drawings were slow give way to whole drawings once one, made during the move, is quick', async () => {
    const drawImage = renderer2()
    renderer.setScene(gridScene(90))
    // Two warm drawings, both slow.
    await slowly(frame)
    await slowly(frame)
    drawn.paints.length = 0
    mouse('mousedown', canvas, 790, 590)
    mouse('mousemove', window, 780, 590)
    await nextFrame()
    // The view moves from the copy.
    expect(drawImage).toHaveBeenCalled()
    expect(wholeStrokes()).toBe(0)
    // A while into the move a frame is drawn whole, and it is quick: the frames after are drawn whole too.
    now += 1000
    for (let i = 2; i <= 4; i++) {
      mouse('mousemove', window, 790 - 10 * i, 590)
      await nextFrame()
    }
    const copies = drawImage.mock.calls.length
    drawn.paints.length = 0
    mouse('mousemove', window, 700, 590)
    await nextFrame()
    mouse('mouseup', window, 700, 590)
    expect(drawImage.mock.calls.length).toBe(copies)
    expect(wholeStrokes()).toBeGreaterThan(0)
  })
})

describe('clipSegment', () => {
  it.each([
    ['inside', [1, 1, 9, 9], [0, 1]],
    ['across', [-10, 5, 20, 5], [1 / 3, 2 / 3]],
    ['through a corner', [-5, 5, 5, -5], [0.5, 0.5]],
    ['outside', [-10, -10, -1, 20], null],
    ['vertical, outside', [11, 0, 11, 10], null],
  ])('%s', (_what, [ax, ay, bx, by], expected) => {
    const out = new Float64Array(2)
    const inside = clipSegment(ax, ay, bx, by, 0, 0, 10, 10, out)
    expect(inside ? [...out].map((t) => Number(t.toFixed(6))) : null).toEqual(expected && expected.map((t) => Number(t.toFixed(6))))
  })
})

describe('GraphRenderer resize', () => {
  it('keeps an untouched view fitted when the canvas narrows, and a moved one where it is', async () => {
    renderer.setScene(gridScene(100))
    renderer.resize(500, 600, 1)
    expect(Math.max(...hook().nodes.map((n) => n.px))).toBeLessThanOrEqual(500)
    renderer.zoomAt(2)
    const k = hook().view.zoom
    renderer.resize(400, 600, 1)
    expect(hook().view.zoom).toBe(k)
  })
})
