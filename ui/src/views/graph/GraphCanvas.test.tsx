import { act, fireEvent, render, screen, waitFor, within } from '@/test/render'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flush, fromRejection, mockCore } from '@/test/mockCore'
import { notify } from '@/lib/notify'
import type { Graph, GraphEdge, GraphInsights, GraphNode } from '@/lib/types'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { GraphCanvas } from './GraphCanvas'
import type { GraphHook } from './GraphCanvasView'
import { installFakeCanvas } from './fakeCanvas'

// The page's own canvas code with a recording 2D context (jsdom draws nothing);
// what was drawn is read through the canvas's test hook, and the pointer acts
// through mouse events on the canvas.
const ROOT = '/ws'
const node = (n: { type: GraphNode['type']; id: string; x?: number; y?: number }) =>
  ({ name: n.id, title: n.id, date: '2025-03-01', time: '09:30', progress: 10, x: 100, y: 100, ...n }) as unknown as GraphNode
const edge = (from: string, to: string, confirmed = true): GraphEdge => ({
  id: `e_${from}_${to}`,
  from,
  to,
  weight: 0.8,
  source: 'llm',
  confirmed,
})
const graphOf = (nodes: GraphNode[], edges: GraphEdge[]): Graph => ({ version: 'v', nodes, edges, layout: { algorithm: 'simple', timestamp: '' } })
const noInsights: GraphInsights = { pagerank: [], communities: {}, godNodes: [], bridges: [] }

const base = graphOf(
  [
    node({ type: 'goal', id: 'g1', x: 300, y: 60 }),
    node({ type: 'topic', id: 't1', x: 200, y: 200 }),
    node({ type: 'record', id: 'r1', x: 100, y: 400 }),
    node({ type: 'goal', id: 'g2', x: 500, y: 60 }),
    node({ type: 'topic', id: 't2', x: 600, y: 200 }),
  ],
  [edge('g1', 't1'), edge('r1', 't1', false), edge('t2', 'g2')],
)

let error: ReturnType<typeof vi.spyOn>
let success: ReturnType<typeof vi.spyOn>
beforeEach(() => {
  installFakeCanvas()
  useWorkspaceStore.setState({ ...useWorkspaceStore.getInitialState(), root: ROOT })
  error = vi.spyOn(notify, 'error').mockImplementation(() => 0)
  success = vi.spyOn(notify, 'success').mockImplementation(() => 0)
})
afterEach(() => {
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
})

function setup(graph: Graph = base, extra: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const state = { graph }
  const core = mockCore({
    get_graph: () => state.graph,
    get_graph_insights: () => noInsights,
    read_ai_behavior: () => ({ enableRecommend: true }),
    move_node: () => state.graph,
    ...extra,
  })
  return { core, state }
}

const surface = () => screen.getByTestId('graph-surface') as HTMLCanvasElement & { __graph: GraphHook }
const drawn = () => surface().__graph
const nodeAt = (id: string) => drawn().nodes().find((n) => n.id === id)
const drawnReady = async () => {
  await screen.findByText('拖拽节点调整位置；点选连线确认/删除关联。')
  await waitFor(() => expect(drawn().nodes().length).toBeGreaterThan(0))
  return drawn()
}
const ids = (pick: (n: ReturnType<GraphHook['nodes']>[number]) => boolean) =>
  drawn()
    .nodes()
    .filter(pick)
    .map((n) => n.id)

/** A press at (x, y), moves through `path`, and a release at its end. */
function press(x: number, y: number, path: [number, number][] = []) {
  act(() => {
    fireEvent.mouseDown(surface(), { clientX: x, clientY: y, button: 0 })
    for (const [px, py] of path) fireEvent.mouseMove(window, { clientX: px, clientY: py })
    const [ex, ey] = path.at(-1) ?? [x, y]
    fireEvent.mouseUp(window, { clientX: ex, clientY: ey })
  })
}
/** Drags node `id` so that it lands at world position `to`. */
function dragTo(id: string, to: { x: number; y: number }) {
  const n = nodeAt(id)!
  const k = drawn().view().zoom
  const end: [number, number] = [n.px + (to.x - n.x) * k, n.py + (to.y - n.y) * k]
  press(n.px, n.py, [[(n.px + end[0]) / 2 + 7, (n.py + end[1]) / 2 + 7], end])
}

describe('GraphCanvas', () => {
  it('sends move_node only after a real drag, clamped to the placement area', async () => {
    const { core } = setup(base, { move_node: (a) => (a.nodeId === 'r1' ? Promise.reject('磁盘已满') : base) })
    render(<GraphCanvas />)
    await drawnReady()
    const t1 = nodeAt('t1')!
    press(t1.px, t1.py) // a plain click
    press(t1.px, t1.py, [[t1.px + 2, t1.py + 1]]) // a wobble below the drag threshold
    expect(nodeAt('t1')).toMatchObject({ x: 200, y: 200, selected: true })
    dragTo('t1', { x: -50, y: 900 })
    await waitFor(() => expect(core.callsOf('move_node')).toEqual([{ root: ROOT, nodeId: 't1', x: 20, y: 500 }]))
    // Left where it was dropped.
    expect(nodeAt('t1')!.x).toBeCloseTo(-50)
    expect(nodeAt('t1')!.y).toBeCloseTo(900)
    expect(useWorkspaceStore.getState().dataVersion).toBe(0)
    dragTo('r1', { x: 130, y: 410 })
    await waitFor(() => expect(error).toHaveBeenCalledWith('移动节点失败: 磁盘已满', fromRejection()))
  })

  it('draws stored positions fitted, keeps places on a refresh, arranges a goal focus as a tree, and puts everything back', async () => {
    const { state } = setup(base, {
      move_node: (a) => {
        state.graph = { ...state.graph, nodes: state.graph.nodes.map((n) => (n.id === a.nodeId ? { ...n, x: a.x as number, y: a.y as number } : n)) }
        return state.graph
      },
    })
    const view = render(<GraphCanvas />)
    await drawnReady()
    expect(drawn().nodes().map((n) => [n.id, n.x, n.y])).toEqual(base.nodes.map((n) => [n.id, n.x, n.y]))
    // Fitted: every node inside the 800 × 600 canvas, spread over it.
    const xs = drawn().nodes().map((n) => n.px)
    expect(Math.min(...xs)).toBeGreaterThan(0)
    expect(Math.max(...xs)).toBeLessThan(800)
    expect(Math.max(...xs) - Math.min(...xs)).toBeGreaterThan(400)

    dragTo('t1', { x: 250, y: 250 })
    await waitFor(() => expect(state.graph.nodes.find((n) => n.id === 't1')!.y).toBeCloseTo(250))
    const zoom = drawn().view().zoom
    state.graph = graphOf([...state.graph.nodes, node({ type: 'record', id: 'r2', x: 150, y: 450 })], [...base.edges, edge('r2', 't1')])
    act(() => useWorkspaceStore.getState().bumpDataVersion())
    await waitFor(() => expect(nodeAt('r2')).toBeDefined())
    expect(nodeAt('r2')).toMatchObject({ x: 150, y: 450 })
    expect(nodeAt('t1')!.x).toBeCloseTo(250)
    expect(drawn().view().zoom).toBe(zoom) // a refresh does not fit again

    view.rerender(<GraphCanvas focusGoalId="g1" focusGoalName="学英语" />)
    // The goal's name sits in its own <bdi>, so the line is matched whole.
    await screen.findByText((_, el) => el?.tagName === 'DIV' && /^聚焦目标：学英语 · /.test(el.textContent ?? ''))
    await waitFor(() => expect(drawn().nodes().map((n) => n.id)).toEqual(['g1', 't1', 'r1', 'r2']))
    expect(nodeAt('g1')!.y).toBeLessThan(nodeAt('t1')!.y)
    expect(nodeAt('t1')!.y).toBeLessThan(nodeAt('r1')!.y)

    // Back to the whole graph: every node at its stored place again.
    view.rerender(<GraphCanvas />)
    await waitFor(() => expect(drawn().nodes().length).toBe(6))
    expect(nodeAt('r1')).toMatchObject({ x: 100, y: 400 })
    expect(nodeAt('g2')).toMatchObject({ x: 500, y: 60 })
    expect(nodeAt('t1')!.x).toBeCloseTo(250)
  })

  it('undo moves a dropped node back to its stored place', async () => {
    const moved = graphOf(
      base.nodes.map((n) => (n.id === 'r1' ? { ...n, x: 300, y: 300 } : n)),
      base.edges,
    )
    const { state } = setup(base, {
      move_node: () => {
        state.graph = moved
        return moved
      },
      undo_graph: () => {
        state.graph = base
        return base
      },
    })
    render(<GraphCanvas />)
    await drawnReady()
    dragTo('r1', { x: 300, y: 300 })
    await waitFor(() => expect(state.graph).toBe(moved))
    fireEvent.click(screen.getByRole('button', { name: '撤销' }))
    await waitFor(() => expect(nodeAt('r1')).toMatchObject({ x: 100, y: 400 }))
  })

  it.each([
    ['a goal with only topic → goal edges', 'g2', '学习', '目标「学习」暂无主题。到目标页为它添加主题后，主题与记录会出现在这里。'],
    ['a goal not in the graph', 'g9', undefined, '该目标暂无图谱节点。切回顶部下拉的「全部目标」查看全局图谱。'],
  ])('focus on %s shows its message', async (_what, goalId, name, text) => {
    setup()
    render(<GraphCanvas focusGoalId={goalId} focusGoalName={name} />)
    await screen.findByText(text)
  })

  it('shows "加载图谱…" when either load fails, and the empty-graph text for no nodes', async () => {
    setup(base, { get_graph_insights: () => Promise.reject('坏了') })
    const view = render(<GraphCanvas />)
    await flush()
    await screen.findByText('加载图谱…')
    view.unmount()
    setup(graphOf([], []))
    render(<GraphCanvas />)
    await screen.findByText('图谱还没有节点。保存带「目标」的记录后，记录与目标会自动出现在这里。')
    expect(error).not.toHaveBeenCalled()
  })

  it('confirms a selected unconfirmed edge as the user and shows the answered graph', async () => {
    const confirmed = graphOf(base.nodes, [edge('g1', 't1'), { ...edge('r1', 't1'), source: 'user' }])
    const { core, state } = setup(base, {
      update_edge: () => {
        state.graph = confirmed
        return confirmed
      },
    })
    render(<GraphCanvas />)
    await drawnReady()
    const e = drawn()
      .edges()
      .find((x) => x.id === 'e_r1_t1')!
    press(e.px, e.py)
    expect(screen.getByTestId('edge-bar').textContent).toContain('已选关联：r1 → t1（AI 关联未确认）')
    fireEvent.click(screen.getByRole('button', { name: '确认' }))
    await waitFor(() => expect(screen.queryByTestId('edge-bar')).toBeNull())
    expect(core.callsOf('update_edge')).toEqual([
      { root: ROOT, edge: { id: 'e_r1_t1', from: 'r1', to: 't1', weight: 0.8, source: 'user', confirmed: true } },
    ])
    expect(useWorkspaceStore.getState().dataVersion).toBe(1)
    expect(drawn().edges().find((x) => x.id === 'e_r1_t1')).toMatchObject({ confirmed: true, selected: false })
  })

  it('a background tap clears the edge selection; a failed delete keeps the graph and toasts', async () => {
    setup(base, { delete_edge: () => Promise.reject('写入 graph.json 失败: 只读') })
    render(<GraphCanvas />)
    await drawnReady()
    const e = drawn()
      .edges()
      .find((x) => x.id === 'e_g1_t1')!
    press(e.px, e.py)
    expect(screen.getByTestId('edge-bar').textContent).toContain('（已确认）')
    expect(screen.queryByRole('button', { name: '确认' })).toBeNull()
    fireEvent.click(screen.getByRole('button', { name: '删除关联' }))
    await waitFor(() => expect(error).toHaveBeenCalledWith('删除关联失败: 写入 graph.json 失败: 只读', fromRejection()))
    expect(drawn().edges().find((x) => x.id === 'e_g1_t1')?.selected).toBe(true)
    press(790, 590) // empty space
    expect(screen.queryByTestId('edge-bar')).toBeNull()
  })

  it('extracts the trimmed text, toasts the counts, and keeps the text when it fails', async () => {
    const outcome = { graph: base, newTopicIds: ['a', 'b'], newTopicNames: [], newEdgeIds: ['1', '2', '3'], failedChunks: 1 }
    let fail = true
    const { core } = setup(base, { extract_text_to_graph: () => (fail ? Promise.reject('AI 调用失败') : outcome) })
    render(<GraphCanvas />)
    await drawnReady()
    fireEvent.click(screen.getByTitle('从文本抽取实体与关系（AI）'))
    const area = screen.getByPlaceholderText(/^粘贴一段工作文本/)
    const run = within(screen.getByRole('dialog')).getByRole('button', { name: '抽取' })
    fireEvent.change(area, { target: { value: '   ' } })
    expect(run).toBeDisabled()
    fireEvent.change(area, { target: { value: '  今天学了词汇  ' } })
    fireEvent.click(run)
    await waitFor(() => expect(error).toHaveBeenCalledWith('抽取失败: AI 调用失败', fromRejection()))
    // The overlay is still open, with the text as typed.
    expect(screen.getByRole('dialog')).toContainElement(area)
    expect(area).toHaveValue('  今天学了词汇  ')
    fail = false
    fireEvent.click(run)
    await waitFor(() => expect(success).toHaveBeenCalledWith('已抽取 2 个主题、3 条关联（待确认），1 块失败'))
    expect(core.callsOf('extract_text_to_graph')).toEqual([
      { root: ROOT, text: '今天学了词汇' },
      { root: ROOT, text: '今天学了词汇' },
    ])
    await waitFor(() => expect(screen.queryByPlaceholderText(/^粘贴一段工作文本/)).toBeNull())
  })

  it('hides the extraction button when recommendations are switched off', async () => {
    setup(base, { read_ai_behavior: () => ({ enableRecommend: false }) })
    render(<GraphCanvas />)
    await drawnReady()
    await waitFor(() => expect(screen.queryByTitle('从文本抽取实体与关系（AI）')).toBeNull())
  })

  it.each([
    ['an empty reply', () => null],
    ['a refused read', () => Promise.reject('读取配置失败')],
  ])('keeps the extraction button after %s of the AI switches', async (_, reply) => {
    const { core } = setup(base, { read_ai_behavior: reply })
    render(<GraphCanvas />)
    await drawnReady()
    await waitFor(() => expect(core.callsOf('read_ai_behavior')).toEqual([{ path: ROOT }]))
    await flush()
    expect(screen.getByTitle('从文本抽取实体与关系（AI）')).toBeInTheDocument()
  })

  it('fades all but a focus topic and its neighbours; search highlights and centres after the delay', async () => {
    setup()
    render(<GraphCanvas />)
    await drawnReady()
    fireEvent.change(screen.getByTitle('按主题聚焦（无关节点变暗）'), { target: { value: 't1' } })
    await waitFor(() => expect(ids((n) => n.faded)).toEqual(['g2', 't2']))
    fireEvent.change(screen.getByTitle('按主题聚焦（无关节点变暗）'), { target: { value: '' } })
    await waitFor(() => expect(ids((n) => n.faded)).toEqual([]))
    fireEvent.change(screen.getByPlaceholderText('搜索节点…'), { target: { value: 'T' } })
    await waitFor(() => expect(ids((n) => n.highlight)).toEqual(['t1', 't2']))
    // Centred on the middle of the hits, at the same zoom.
    await waitFor(() => {
      const [a, b] = [nodeAt('t1')!, nodeAt('t2')!]
      expect((a.px + b.px) / 2).toBeCloseTo(400, 3)
      expect((a.py + b.py) / 2).toBeCloseTo(300, 3)
    })
    const centred = nodeAt('g1')!
    fireEvent.click(screen.getByRole('button', { name: '清除搜索' }))
    await waitFor(() => expect(ids((n) => n.highlight)).toEqual([]))
    // Clearing leaves the view where it is (the centring's last eased step may still land: a hair).
    expect(nodeAt('g1')!.px).toBeCloseTo(centred.px, 2)
    expect(nodeAt('g1')!.py).toBeCloseTo(centred.py, 2)
  })

  it('asks for the analysis once a frame has passed after the graph came, keeping room for the panel meanwhile', async () => {
    // Animation frames run since get_graph was asked.
    let frames = 0
    const raf = window.requestAnimationFrame.bind(window)
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) =>
      raf((t) => {
        frames++
        cb(t)
      }),
    )
    let askedAfter = -1
    let answer: (insights: GraphInsights) => void = () => {}
    setup(base, {
      get_graph: () => {
        frames = 0
        return base
      },
      get_graph_insights: () => {
        askedAfter = frames
        return new Promise<GraphInsights>((resolve) => (answer = resolve))
      },
    })
    const { container } = render(<GraphCanvas analysisClassName="analysis-room" />)
    await drawnReady()
    await waitFor(() => expect(askedAfter).toBeGreaterThan(0))
    expect(container.querySelectorAll('.analysis-room')).toHaveLength(1)
    expect(screen.queryByRole('complementary', { name: '图谱分析' })).toBeNull()
    act(() => answer(noInsights))
    expect(await screen.findByRole('complementary', { name: '图谱分析' })).toHaveClass('analysis-room')
    expect(container.querySelectorAll('.analysis-room')).toHaveLength(1)
  })

  it('lays the page out while the graph is on its way, and draws the answer on the same canvas', async () => {
    let answer: (graph: Graph) => void = () => {}
    setup(base, { get_graph: () => new Promise<Graph>((resolve) => (answer = resolve)) })
    const { container } = render(<GraphCanvas analysisClassName="analysis-room" />)
    await flush()
    // The canvas, sized and empty, under the loading text; the toolbar and hint
    // line hold their room but cannot be seen or reached; the panel's room is kept.
    const waiting = surface()
    await waitFor(() => expect(waiting.__graph.view()).toMatchObject({ nodes: 0, width: 800, height: 600 }))
    expect(screen.getByText('加载图谱…')).toBeInTheDocument()
    expect(screen.getByPlaceholderText('搜索节点…').closest('.invisible')).not.toBeNull()
    expect(screen.getByText('拖拽节点调整位置；点选连线确认/删除关联。')).toHaveClass('invisible')
    expect(container.querySelectorAll('.analysis-room')).toHaveLength(1)

    act(() => answer(base))
    await waitFor(() => expect(drawn().nodes()).toHaveLength(base.nodes.length))
    expect(surface()).toBe(waiting)
    expect(screen.queryByText('加载图谱…')).toBeNull()
    expect(screen.getByPlaceholderText('搜索节点…').closest('.invisible')).toBeNull()
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['主题聚焦 ▾', 't1', 't2'])
  })

  it('an analysis row centres its node at a zoom of at least 1.2 and selects it', async () => {
    setup(base, {
      get_graph_insights: () => ({ ...noInsights, godNodes: [{ id: 'r1', label: 'r1', nodeType: 'record', score: 3, degree: 3 }] }),
    })
    render(<GraphCanvas />)
    await drawnReady()
    fireEvent.click(await screen.findByTitle('r1（record）'))
    await waitFor(() => expect(nodeAt('r1')).toMatchObject({ selected: true }))
    await waitFor(() => {
      expect(nodeAt('r1')!.px).toBeCloseTo(400, 0)
      expect(nodeAt('r1')!.py).toBeCloseTo(300, 0)
    })
    expect(drawn().view().zoom).toBeGreaterThanOrEqual(1.2)
  })

  it('from the keys: Tab to an AI edge, Enter confirms it, the focus stays on the canvas; each selection is announced', async () => {
    const confirmed = graphOf(base.nodes, [edge('g1', 't1'), { ...edge('r1', 't1'), source: 'user' }])
    const { core, state } = setup(base, {
      update_edge: () => {
        state.graph = confirmed
        return confirmed
      },
    })
    render(<GraphCanvas />)
    await drawnReady()
    const canvas = surface()
    expect(canvas.tabIndex).toBe(0)
    expect(canvas.getAttribute('aria-describedby')).toBeTruthy()
    act(() => canvas.focus())
    const announcer = screen.getByTestId('graph-announcer')
    expect(announcer.getAttribute('aria-live')).toBe('polite')
    // r1 lies below t1, a little to the left: the arrow down reaches it.
    act(() => {
      press(nodeAt('t1')!.px, nodeAt('t1')!.py)
    })
    expect(announcer.textContent).toBe('已选节点：t1（主题）')
    act(() => {
      fireEvent.keyDown(canvas, { key: 'ArrowDown' })
    })
    expect(announcer.textContent).toBe('已选节点：r1（记录）')
    act(() => {
      fireEvent.keyDown(canvas, { key: 'Tab' })
    })
    expect(screen.getByTestId('edge-bar').textContent).toContain('已选关联：r1 → t1（AI 关联未确认）')
    expect(announcer.textContent).toContain('已选关联：r1 → t1（AI 关联未确认）')
    act(() => {
      fireEvent.keyDown(canvas, { key: 'Enter' })
    })
    await waitFor(() => expect(screen.queryByTestId('edge-bar')).toBeNull())
    expect(core.callsOf('update_edge')).toHaveLength(1)
    expect(document.activeElement).toBe(canvas)
    act(() => {
      fireEvent.keyDown(canvas, { key: 'Escape' })
    })
  })

  it('Delete on a selected edge deletes it as 删除关联 does', async () => {
    const { core, state } = setup(base, {
      delete_edge: () => {
        state.graph = graphOf(base.nodes, [edge('g1', 't1'), edge('t2', 'g2')])
        return state.graph
      },
    })
    render(<GraphCanvas />)
    await drawnReady()
    const e = drawn()
      .edges()
      .find((x) => x.id === 'e_r1_t1')!
    press(e.px, e.py)
    act(() => {
      fireEvent.keyDown(surface(), { key: 'Delete' })
    })
    await waitFor(() => expect(core.callsOf('delete_edge')).toEqual([{ root: ROOT, edgeId: 'e_r1_t1' }]))
    await waitFor(() => expect(screen.queryByTestId('edge-bar')).toBeNull())
  })

  it('shows the heading, a legend of the shapes drawn, and tells a goal and a topic of the same name apart in the analysis', async () => {
    setup(base, {
      get_graph_insights: () => ({
        ...noInsights,
        communities: { '0': ['g1', 't1'] },
        godNodes: [
          { id: 'g1', label: '写作', nodeType: 'goal', score: 3 },
          { id: 't1', label: '写作', nodeType: 'topic', score: 2 },
        ],
      }),
    })
    render(<GraphCanvas />)
    await drawnReady()
    expect(screen.getByRole('heading', { level: 1, name: '知识图谱' })).toBeInTheDocument()
    const legend = screen.getByText('虚线 = AI 待确认').parentElement!
    const shapes = [...legend.querySelectorAll('[data-shape]')].map((el) => [el.getAttribute('data-shape'), el.className.match(/rounded-full|rotate-45|rounded-\[3px\]/)?.[0]])
    expect(shapes).toEqual([
      ['record', 'rounded-[3px]'],
      ['goal', 'rounded-full'],
      ['topic', 'rotate-45'],
    ])
    // Nodes in communities are drawn with their community's border: the legend says so.
    expect(await screen.findByText('彩色边框 = 社区')).toBeInTheDocument()
    const rows = within(screen.getByRole('complementary', { name: '图谱分析' }))
      .getAllByRole('button')
      .filter((b) => b.textContent?.includes('写作'))
    expect(rows.map((r) => [r.querySelector('[data-shape]')?.getAttribute('data-shape'), r.textContent])).toEqual([
      ['goal', '目标：写作3'],
      ['topic', '主题：写作2'],
    ])
  })

  it('shows the heading over a message too', async () => {
    setup(graphOf([], []))
    render(<GraphCanvas />)
    expect(await screen.findByText('图谱还没有节点。保存带「目标」的记录后，记录与目标会自动出现在这里。')).toBeInTheDocument()
    expect(screen.getByRole('heading', { level: 1, name: '知识图谱' })).toBeInTheDocument()
  })
})
