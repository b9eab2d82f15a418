import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeCanvas } from './fakeCanvas'
import { DRAG_THRESHOLD, GraphInteraction, type InteractionHost } from './graphInteraction'
import { GraphScene } from './graphScene'

// The interaction on its own, over a scene at 1× with no translation (canvas
// pixels are graph units) and a host that records what it is asked.
let canvas: HTMLCanvasElement
let g: GraphScene
let host: InteractionHost & { selected: { node: number; edge: number } }
let interaction: GraphInteraction
const onRelease = vi.fn()

beforeEach(() => {
  installFakeCanvas()
  canvas = document.createElement('canvas')
  document.body.appendChild(canvas)
  g = new GraphScene()
  g.set({
    nodes: [
      { id: 'a', type: 'goal', label: 'A', x: 100, y: 100 },
      { id: 'b', type: 'topic', label: 'B', x: 300, y: 100 },
    ],
    edges: [{ id: 'ab', from: 'a', to: 'b', confirmed: false }],
    layoutKey: 'k',
  })
  const selected = { node: -1, edge: -1 }
  host = {
    selected,
    handlers: () => ({ onRelease }),
    zoom: () => 1,
    size: () => ({ width: 800, height: 600 }),
    toWorld: (x, y) => ({ x, y }),
    nodeAt: (x, y) => g.nodeAt(x, y, 3),
    edgeAt: (x, y) => g.edgeAt(x, y, 6),
    selection: () => ({ ...selected }),
    select: vi.fn((node: number, edge: number) => Object.assign(selected, { node, edge })),
    panBy: vi.fn(),
    zoomAt: vi.fn(),
    moveNode: vi.fn((i: number, x: number, y: number) => g.moveNode(i, x, y)),
    stopAnimation: vi.fn(),
    setHovered: vi.fn(),
    setHoveredEdge: vi.fn(),
    keepInView: vi.fn(),
  }
  interaction = new GraphInteraction(canvas, g, host)
})
afterEach(() => {
  interaction.destroy()
  canvas.remove()
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
  onRelease.mockReset()
})

const mouse = (type: string, target: EventTarget, x: number, y: number, extra: MouseEventInit = {}) =>
  target.dispatchEvent(new MouseEvent(type, { clientX: x, clientY: y, button: 0, bubbles: true, cancelable: true, ...extra }))

describe('GraphInteraction', () => {
  it('a click selects a node or an edge, a click on empty space clears, a drag on empty space pans by what the pointer moved', () => {
    mouse('mousedown', canvas, 100, 100)
    mouse('mouseup', window, 100, 100)
    expect(host.selected).toEqual({ node: 0, edge: -1 })
    mouse('mousedown', canvas, 200, 101)
    mouse('mouseup', window, 200, 101)
    expect(host.selected).toEqual({ node: -1, edge: 0 })
    mouse('mousedown', canvas, 500, 500)
    mouse('mouseup', window, 500, 500)
    expect(host.selected).toEqual({ node: -1, edge: -1 })
    mouse('mousedown', canvas, 500, 500)
    mouse('mousemove', window, 500 + DRAG_THRESHOLD - 1, 500)
    expect(host.panBy).not.toHaveBeenCalled()
    mouse('mousemove', window, 520, 510)
    mouse('mousemove', window, 530, 510)
    mouse('mouseup', window, 530, 510)
    expect(vi.mocked(host.panBy).mock.calls).toEqual([
      [20, 10],
      [10, 0],
    ])
    // A pan is no click: the selection stays.
    expect(host.select).toHaveBeenCalledTimes(3)
  })

  it('a drag moves the node, reports the release with where it was grabbed, and goes on through a new scene', () => {
    mouse('mousedown', canvas, 300, 100)
    mouse('mousemove', window, 320, 100)
    // The analysis comes in while the pointer is down: the same nodes in another order.
    const carried = interaction.beforeScene()
    g.set({ ...g.scene, nodes: [...g.scene.nodes].reverse() })
    interaction.afterScene(carried)
    expect(g.xs[0]).toBe(320)
    mouse('mousemove', window, 340, 150)
    mouse('mouseup', window, 340, 150)
    expect(onRelease).toHaveBeenCalledWith('b', { x: 300, y: 100 }, { x: 340, y: 150 })
    expect(host.selected.node).toBe(0)
    expect(g.nodeAt(340, 150, 0)).toBe(0)
  })

  it('the pointer over a node or an edge tells the host; the wheel zooms about the pointer', () => {
    mouse('mousemove', canvas, 100, 100)
    expect(host.setHovered).toHaveBeenLastCalledWith(0)
    expect(host.setHoveredEdge).toHaveBeenLastCalledWith(-1)
    mouse('mousemove', canvas, 200, 100)
    expect(host.setHovered).toHaveBeenLastCalledWith(-1)
    expect(host.setHoveredEdge).toHaveBeenLastCalledWith(0)
    canvas.dispatchEvent(new WheelEvent('wheel', { deltaY: -100, clientX: 50, clientY: 60, cancelable: true }))
    const [k, x, y] = vi.mocked(host.zoomAt).mock.calls[0]
    expect([x, y]).toEqual([50, 60])
    expect(k).toBeGreaterThan(1)
  })
})
