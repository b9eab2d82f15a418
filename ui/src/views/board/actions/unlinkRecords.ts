import { commandsOf, type Graph, type GraphEdge } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { edgeBetween, topicEdgesOf } from '@/views/board/boardLogic'
import { runBatch } from './edges'

function unlinkWith(transport: Transport, root: string, ids: string[], edgesOf: (graph: Graph, id: string) => GraphEdge[]) {
  const core = commandsOf(transport)
  return runBatch(
    transport,
    async () => {
      const graph = await core.get_graph({ root })
      for (const e of ids.flatMap((id) => edgesOf(graph, id))) await core.delete_edge({ root, edgeId: e.id })
    },
    `已将 ${ids.length} 条记录移到未分类`,
    '批量移除失败: ',
  )
}

/** Several cards out of one topic. */
export const unlinkRecords = (transport: Transport, root: string, ids: string[], topicId: string) =>
  unlinkWith(transport, root, ids, (graph, id) => {
    const edge = edgeBetween(graph.edges, id, topicId)
    return edge ? [edge as GraphEdge] : []
  })

/** The selected cards out of every topic. */
export const moveToUnclassified = (transport: Transport, root: string, ids: string[]) =>
  unlinkWith(transport, root, ids, (graph, id) => topicEdgesOf(graph, id) as GraphEdge[])
