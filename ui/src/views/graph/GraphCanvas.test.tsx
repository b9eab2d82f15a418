import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Core, CytoscapeOptions } from 'cytoscape'
import { flush, mockCore } from '@/test/mockCore'
import { notify } from '@/lib/notify'
import type { Graph, GraphEdge, GraphInsights, GraphNode } from '@/lib/types'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { GraphCanvas } from './GraphCanvas'
import { LARGE_GRAPH_ELEMENTS } from './graphModel'

// The page's own canvas code on a headless cytoscape: no drawing. Every layout
// run is counted by name.
const canvas = vi.hoisted(() => ({ cy: null as Core | null, layouts: [] as string[] }))
vi.mock('cytoscape', async (importOriginal) => {
  const real = (await importOriginal<{ default: typeof import('cytoscape') }>()).default
  const headless = ((options: CytoscapeOptions) => {
    const cy = real({ ...options, container: undefined, headless: true, styleEnabled: true })
    const layout = cy.layout.bind(cy)
    cy.layout = ((o: { name: string }) => {
      canvas.layouts.push(o.name)
      return layout(o)
    }) as Core['layout']
    canvas.cy = cy
    return cy
  }) as typeof real
  Object.assign(headless, real)
  return { default: headless }
})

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
  canvas.cy = null
  canvas.layouts = []
  useWorkspaceStore.setState({ ...useWorkspaceStore.getInitialState(), root: ROOT })
  error = vi.spyOn(notify, 'error').mockImplementation(() => 0)
  success = vi.spyOn(notify, 'success').mockImplementation(() => 0)
})
afterEach(() => vi.restoreAllMocks())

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

const cyReady = async () => {
  await screen.findByText('拖拽节点调整位置；点选连线确认/删除关联。')
  await waitFor(() => expect(canvas.cy?.nodes().length).toBeGreaterThan(0))
  return canvas.cy!
}

describe('GraphCanvas', () => {
  it('sends move_node only after a real drag, clamped to the placement area', async () => {
    const { core } = setup(base, { move_node: (a) => (a.nodeId === 'r1' ? Promise.reject('磁盘已满') : base) })
    render(<GraphCanvas />)
    const cy = await cyReady()
    const t1 = cy.getElementById('t1')
    act(() => {
      t1.emit('grab')
      t1.emit('free') // a plain click
    })
    act(() => {
      t1.emit('grab')
      t1.position({ x: -50, y: 900 })
      t1.emit('free')
    })
    await waitFor(() => expect(core.callsOf('move_node')).toEqual([{ root: ROOT, nodeId: 't1', x: 20, y: 500 }]))
    expect(cy.getElementById('t1').position()).toEqual({ x: -50, y: 900 }) // left where it was dropped
    expect(useWorkspaceStore.getState().dataVersion).toBe(0)
    const r1 = cy.getElementById('r1')
    act(() => {
      r1.emit('grab')
      r1.position({ x: 130, y: 410 })
      r1.emit('free')
    })
    await waitFor(() => expect(error).toHaveBeenCalledWith('移动节点失败: 磁盘已满'))
  })

  it('shows stored positions, and runs a layout on a focus change but not on a refresh', async () => {
    const { state } = setup()
    const view = render(<GraphCanvas />)
    const cy = await cyReady()
    expect(canvas.layouts).toEqual([]) // made with the nodes in place: no layout pass
    expect(cy.getElementById('r1').position()).toEqual({ x: 100, y: 400 })

    cy.getElementById('t1').position({ x: 250, y: 250 }) // moved on screen, not stored
    state.graph = graphOf([...base.nodes, node({ type: 'record', id: 'r2', x: 150, y: 450 })], [...base.edges, edge('r2', 't1')])
    act(() => useWorkspaceStore.getState().bumpDataVersion())
    await waitFor(() => expect(cy.getElementById('r2').nonempty()).toBe(true))
    expect(cy.getElementById('r2').position()).toEqual({ x: 150, y: 450 })
    expect(cy.getElementById('t1').position()).toEqual({ x: 250, y: 250 })
    expect(canvas.layouts).toEqual([])

    view.rerender(<GraphCanvas focusGoalId="g1" focusGoalName="学英语" />)
    await screen.findByText(/^聚焦目标：学英语 · /)
    await waitFor(() => expect(canvas.layouts).toEqual(['breadthfirst']))
    expect(cy.nodes().map((n) => n.id())).toEqual(['g1', 't1', 'r1', 'r2'])
    expect(cy.getElementById('g1').position().y).toBeLessThan(cy.getElementById('t1').position().y)

    // Back to the whole graph: every node at its stored place again.
    view.rerender(<GraphCanvas />)
    await waitFor(() => expect(cy.nodes().length).toBe(6))
    expect(canvas.layouts).toEqual(['breadthfirst'])
    expect(cy.getElementById('r1').position()).toEqual({ x: 100, y: 400 })
    expect(cy.getElementById('g2').position()).toEqual({ x: 500, y: 60 })
  })

  it('draws a graph past the size limit in the economical form, and a focused goal of it in the full form', async () => {
    const { state } = setup()
    const view = render(<GraphCanvas />)
    const cy = await cyReady()
    const curves = () => [...new Set(cy.edges().map((e) => e.style('curve-style')))]
    expect(curves()).toEqual(['bezier'])

    // Grown past the limit on a refresh: the same canvas switches form, nodes stay put.
    const records = Array.from({ length: LARGE_GRAPH_ELEMENTS }, (_, i) => node({ type: 'record', id: `x${i}`, x: 20 + (i % 700), y: 20 + (i % 480) }))
    state.graph = graphOf([...base.nodes, ...records], [...base.edges, edge('x0', 't1')])
    act(() => useWorkspaceStore.getState().bumpDataVersion())
    await waitFor(() => expect(curves()).toEqual(['haystack']))
    expect(cy.getElementById('r1').position()).toEqual({ x: 100, y: 400 })
    expect(canvas.layouts).toEqual([])

    view.rerender(<GraphCanvas focusGoalId="g1" focusGoalName="学英语" />)
    await waitFor(() => expect(cy.nodes().map((n) => n.id())).toEqual(['g1', 't1', 'r1', 'x0']))
    expect(curves()).toEqual(['bezier'])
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
    const cy = await cyReady()
    act(() => {
      cy.getElementById('e_r1_t1').select()
    })
    expect(screen.getByTestId('edge-bar').textContent).toContain('已选关联：r1 → t1（AI 关联未确认）')
    fireEvent.click(screen.getByRole('button', { name: '确认' }))
    await waitFor(() => expect(screen.queryByTestId('edge-bar')).toBeNull())
    expect(core.callsOf('update_edge')).toEqual([
      { root: ROOT, edge: { id: 'e_r1_t1', from: 'r1', to: 't1', weight: 0.8, source: 'user', confirmed: true } },
    ])
    expect(useWorkspaceStore.getState().dataVersion).toBe(1)
    expect(cy.getElementById('e_r1_t1').hasClass('confirmed')).toBe(true)
  })

  it('a background tap clears the edge selection; a failed delete keeps the graph and toasts', async () => {
    setup(base, { delete_edge: () => Promise.reject('写入 graph.json 失败: 只读') })
    render(<GraphCanvas />)
    const cy = await cyReady()
    act(() => {
      cy.getElementById('e_g1_t1').select()
    })
    expect(screen.getByTestId('edge-bar').textContent).toContain('（已确认）')
    expect(screen.queryByRole('button', { name: '确认' })).toBeNull()
    fireEvent.click(screen.getByRole('button', { name: '删除关联' }))
    await waitFor(() => expect(error).toHaveBeenCalledWith('删除关联失败: 写入 graph.json 失败: 只读'))
    expect(cy.getElementById('e_g1_t1').nonempty()).toBe(true)
    act(() => {
      cy.emit('tap')
    })
    expect(screen.queryByTestId('edge-bar')).toBeNull()
  })

  it('extracts the trimmed text, toasts the counts, and keeps the text when it fails', async () => {
    const outcome = { graph: base, newTopicIds: ['a', 'b'], newTopicNames: [], newEdgeIds: ['1', '2', '3'], failedChunks: 1 }
    let fail = true
    const { core } = setup(base, { extract_text_to_graph: () => (fail ? Promise.reject('AI 调用失败') : outcome) })
    render(<GraphCanvas />)
    await cyReady()
    fireEvent.click(screen.getByTitle('从文本抽取实体与关系（AI）'))
    const area = screen.getByPlaceholderText(/^粘贴一段工作文本/)
    const run = within(screen.getByRole('dialog')).getByRole('button', { name: '抽取' })
    fireEvent.change(area, { target: { value: '   ' } })
    expect(run).toBeDisabled()
    fireEvent.change(area, { target: { value: '  今天学了词汇  ' } })
    fireEvent.click(run)
    await waitFor(() => expect(error).toHaveBeenCalledWith('抽取失败: AI 调用失败'))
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
    await cyReady()
    await waitFor(() => expect(screen.queryByTitle('从文本抽取实体与关系（AI）')).toBeNull())
  })

  it('fades all but a focus topic and its neighbours; search highlights after the delay', async () => {
    setup()
    render(<GraphCanvas />)
    const cy = await cyReady()
    fireEvent.change(screen.getByTitle('按主题聚焦（无关节点变暗）'), { target: { value: 't1' } })
    const faded = () => cy.nodes('.faded').map((n) => n.id())
    await waitFor(() => expect(faded()).toEqual(['g2', 't2']))
    fireEvent.change(screen.getByTitle('按主题聚焦（无关节点变暗）'), { target: { value: '' } })
    await waitFor(() => expect(faded()).toEqual([]))
    fireEvent.change(screen.getByPlaceholderText('搜索节点…'), { target: { value: 'T' } })
    await waitFor(() => expect(cy.nodes('.highlight').map((n) => n.id())).toEqual(['t1', 't2']))
    fireEvent.click(screen.getByRole('button', { name: '清除搜索' }))
    await waitFor(() => expect(cy.nodes('.highlight').length).toBe(0))
  })
})
