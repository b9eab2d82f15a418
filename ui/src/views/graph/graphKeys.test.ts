import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeCanvas } from './fakeCanvas'
import { nearestInDirection, stepEdge } from './graphKeys'
import { GraphRenderer, KEY_MOVE_PX, type Scene } from './graphRenderer'

describe('nearestInDirection', () => {
  // A plus of nodes around the middle (0), one far right (5), and one nearer up but off the line (6), which counts as farther.
  const xs = [0, 100, -100, 0, 0, 300, 60]
  const ys = [0, 0, 0, -100, 100, 0, -80]
  it.each([
    ['right', 1, 0, 1],
    ['left', -1, 0, 2],
    ['up', 0, -1, 3],
    ['down', 0, 1, 4],
  ] as const)('from the middle %s goes to the nearest node within 45° of that way', (_, dx, dy, want) => {
    expect(nearestInDirection(xs, ys, 0, 0, dx, dy, 0)).toBe(want)
  })
  it('finds nothing past the last node that way', () => {
    expect(nearestInDirection(xs, ys, 300, 0, 1, 0, 5)).toBe(-1)
  })
})

describe('stepEdge', () => {
  it.each([
    [[4, 7, 9], -1, false, 4],
    [[4, 7, 9], 4, false, 7],
    [[4, 7, 9], 9, false, 'leave'],
    [[4, 7, 9], 7, true, 4],
    [[4, 7, 9], 4, true, 'node'],
    [[4, 7, 9], -1, true, 'leave'],
    [[], -1, false, 'leave'],
  ] as const)('among %j from %s (back: %s) goes to %s', (edges, current, back, want) => {
    expect(stepEdge(edges, current, back)).toBe(want)
  })
})

describe('GraphRenderer from the keyboard', () => {
  let canvas: HTMLCanvasElement
  let renderer: GraphRenderer
  const handlers = { onRelease: vi.fn(), onSelectEdge: vi.fn(), onSelectNode: vi.fn(), onConfirmEdge: vi.fn(), onDeleteEdge: vi.fn() }
  // a in the middle, b right of it, c below it; a → b unconfirmed, c → a confirmed.
  const scene: Scene = {
    nodes: [
      { id: 'a', type: 'goal', label: 'A', x: 0, y: 0 },
      { id: 'b', type: 'topic', label: 'B', x: 100, y: 0 },
      { id: 'c', type: 'record', label: 'C', x: 0, y: 100 },
    ],
    edges: [
      { id: 'ab', from: 'a', to: 'b', confirmed: false },
      { id: 'ca', from: 'c', to: 'a', confirmed: true },
    ],
    layoutKey: 'k',
  }
  const key = (k: string, init: KeyboardEventInit = {}) => {
    const e = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...init })
    canvas.dispatchEvent(e)
    return e.defaultPrevented
  }
  const selected = () => {
    const node = renderer.drawnNodes().find((n) => n.selected)?.id ?? null
    const edge = renderer.drawnEdges().find((e) => e.selected)?.id ?? null
    return { node, edge }
  }

  beforeEach(() => {
    installFakeCanvas()
    canvas = document.createElement('canvas')
    document.body.appendChild(canvas)
    renderer = new GraphRenderer(canvas, handlers)
    renderer.resize(800, 600, 1)
    renderer.setScene(scene)
  })
  afterEach(() => {
    renderer.destroy()
    canvas.remove()
    vi.restoreAllMocks()
    vi.unstubAllGlobals()
    Object.values(handlers).forEach((h) => h.mockReset())
  })

  it('arrows select the nearest node that way and tell the page; Escape clears', () => {
    // Nothing selected: the node nearest the view's middle.
    expect(key('ArrowRight')).toBe(true)
    const first = selected().node
    expect(first).not.toBeNull()
    renderer.selectNode('a')
    key('ArrowRight')
    expect(selected()).toEqual({ node: 'b', edge: null })
    expect(handlers.onSelectNode).toHaveBeenLastCalledWith('b')
    key('ArrowLeft')
    key('ArrowDown')
    expect(selected().node).toBe('c')
    // Nothing further down: the selection stays.
    key('ArrowDown')
    expect(selected().node).toBe('c')
    expect(key('Escape')).toBe(true)
    expect(selected()).toEqual({ node: null, edge: null })
    expect(handlers.onSelectNode).toHaveBeenLastCalledWith(null)
    // With nothing selected Escape is left to the page.
    expect(key('Escape')).toBe(false)
  })

  it('Tab steps through the selected node’s edges, back to the node, and out of the canvas past either end', () => {
    renderer.selectNode('a')
    expect(key('Tab')).toBe(true)
    expect(selected()).toEqual({ node: null, edge: 'ab' })
    expect(handlers.onSelectEdge).toHaveBeenLastCalledWith('ab')
    expect(key('Tab')).toBe(true)
    expect(selected().edge).toBe('ca')
    // Past the last edge the focus leaves as Tab would.
    expect(key('Tab')).toBe(false)
    expect(key('Tab', { shiftKey: true })).toBe(true)
    expect(selected().edge).toBe('ab')
    expect(key('Tab', { shiftKey: true })).toBe(true)
    expect(selected()).toEqual({ node: 'a', edge: null })
    expect(key('Tab', { shiftKey: true })).toBe(false)
    // Nothing selected: Tab is the page's.
    renderer.selectNode(null)
    expect(key('Tab')).toBe(false)
  })

  it('Enter confirms a selected unconfirmed edge and Delete deletes a selected edge, through the page', () => {
    renderer.selectEdge('ca')
    expect(key('Enter')).toBe(false)
    expect(handlers.onConfirmEdge).not.toHaveBeenCalled()
    renderer.selectEdge('ab')
    expect(key('Enter')).toBe(true)
    expect(handlers.onConfirmEdge).toHaveBeenCalledWith('ab')
    expect(key('Delete')).toBe(true)
    expect(handlers.onDeleteEdge).toHaveBeenCalledWith('ab')
    // A node selected: Delete and Enter do nothing.
    renderer.selectNode('a')
    key('Delete')
    key('Enter')
    expect(handlers.onDeleteEdge).toHaveBeenCalledTimes(1)
    expect(handlers.onConfirmEdge).toHaveBeenCalledTimes(1)
  })

  it('Shift+arrows move the selected node, sent as one move when Shift is let go', () => {
    renderer.selectNode('b')
    const k = renderer.viewState().zoom
    key('ArrowRight', { shiftKey: true })
    key('ArrowRight', { shiftKey: true })
    key('ArrowUp', { shiftKey: true })
    expect(handlers.onRelease).not.toHaveBeenCalled()
    canvas.dispatchEvent(new KeyboardEvent('keyup', { key: 'Shift', bubbles: true }))
    expect(handlers.onRelease).toHaveBeenCalledTimes(1)
    const [id, grabbed, released] = handlers.onRelease.mock.calls[0]
    expect(id).toBe('b')
    expect(grabbed).toEqual({ x: 100, y: 0 })
    expect(released.x).toBeCloseTo(100 + (2 * KEY_MOVE_PX) / k)
    expect(released.y).toBeCloseTo(-KEY_MOVE_PX / k)
    // The node is hit where it now is.
    const b = renderer.drawnNodes().find((n) => n.id === 'b')!
    expect(renderer.hit(b.px, b.py)).toBe('b')
    // Without a selected node Shift+arrows do nothing.
    renderer.selectNode(null)
    key('ArrowLeft', { shiftKey: true })
    canvas.dispatchEvent(new KeyboardEvent('keyup', { key: 'Shift', bubbles: true }))
    expect(handlers.onRelease).toHaveBeenCalledTimes(1)
  })

  it('a press on the canvas gives it the focus', () => {
    canvas.tabIndex = 0
    canvas.dispatchEvent(new MouseEvent('mousedown', { clientX: 5, clientY: 5, button: 0, bubbles: true, cancelable: true }))
    expect(document.activeElement).toBe(canvas)
    window.dispatchEvent(new MouseEvent('mouseup', { clientX: 5, clientY: 5, bubbles: true }))
  })
})
