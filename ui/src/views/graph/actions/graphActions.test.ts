// The graph's edits when the core refuses: the refusal is told once, nothing is
// fetched again, and the page is told there is no graph to show.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { GraphEdge } from '@/lib/types'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { mockCore, testTransport } from '@/test/mockCore'
import { captureToasts } from '@/test/toasts'
import { confirmEdge, deleteEdge, redoGraph, undoGraph } from './graphEdits'
import { moveNode } from './moveNode'

// The test's own transport, which mockCore answers.
const T = testTransport

const ROOT = '/w'
const EDGE: GraphEdge = { id: 'e1', from: 'r1', to: 't1', weight: 0.8, source: 'llm', confirmed: false }
const GRAPH = { version: 'v', nodes: [], edges: [], layout: { algorithm: 'simple', timestamp: '' } }

beforeEach(() => useWorkspaceStore.setState({ root: ROOT, dataVersion: 0 }))
afterEach(() => vi.restoreAllMocks())

describe('graph edits', () => {
  it.each([
    ['undoGraph', 'undo_graph', () => undoGraph(T, ROOT), null, '撤销失败: 磁盘已满'],
    ['redoGraph', 'redo_graph', () => redoGraph(T, ROOT), null, '重做失败: 磁盘已满'],
    ['confirmEdge', 'update_edge', () => confirmEdge(T, ROOT, EDGE), null, '确认失败: 磁盘已满'],
    ['deleteEdge', 'delete_edge', () => deleteEdge(T, ROOT, 'e1'), null, '删除关联失败: 磁盘已满'],
    ['moveNode', 'move_node', () => moveNode(T, ROOT, 'r1', { x: 10, y: 20 }), false, '移动节点失败: 磁盘已满'],
  ])('%s: one error toast, no refetch, nothing to show', async (_name, command, run, failed, text) => {
    const core = mockCore({ [command]: () => Promise.reject('磁盘已满') })
    const toasts = captureToasts()
    expect(await run()).toBe(failed)
    expect(toasts).toEqual([{ kind: 'error', text }])
    expect(core.names()).toEqual([command])
    expect(useWorkspaceStore.getState().dataVersion).toBe(0)
  })

  it('confirming sends the edge as the user\'s and answers the graph; a move raises no data version', async () => {
    const core = mockCore({ update_edge: () => GRAPH, move_node: () => GRAPH })
    captureToasts()
    expect(await confirmEdge(T, ROOT, EDGE)).toEqual(GRAPH)
    expect(core.callsOf('update_edge')).toEqual([{ root: ROOT, edge: { ...EDGE, confirmed: true, source: 'user' } }])
    expect(useWorkspaceStore.getState().dataVersion).toBe(1)
    expect(await moveNode(T, ROOT, 'r1', { x: 10, y: 20 })).toBe(true)
    expect(core.callsOf('move_node')).toEqual([{ root: ROOT, nodeId: 'r1', x: 10, y: 20 }])
    expect(useWorkspaceStore.getState().dataVersion).toBe(1)
  })
})
