// The graph's edits from its toolbar and edge bar: each answers the graph as the
// core now holds it (shown until the next load), or null when it failed (told once).
import { commandsOf, type GraphEdge } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import type { Graph } from '@/lib/types'
import { runMutation } from '@/stores/mutation'

async function graphEdit(transport: Transport, call: () => Promise<Graph>, errorPrefix: string): Promise<Graph | null> {
  const outcome = await runMutation(transport, call, { errorPrefix })
  return outcome.ok ? outcome.value : null
}

/** 撤销: undoes the last graph edit. */
export const undoGraph = (transport: Transport, root: string) => graphEdit(transport, () => commandsOf(transport).undo_graph({ root }), '撤销失败: ')

/** 重做: redoes the last undone graph edit. */
export const redoGraph = (transport: Transport, root: string) => graphEdit(transport, () => commandsOf(transport).redo_graph({ root }), '重做失败: ')

/** 确认: the user confirms a suggested link, which becomes theirs. */
export const confirmEdge = (transport: Transport, root: string, edge: GraphEdge) =>
  graphEdit(transport, () => commandsOf(transport).update_edge({ root, edge: { ...edge, confirmed: true, source: 'user' } }), '确认失败: ')

/** 删除: removes a link. */
export const deleteEdge = (transport: Transport, root: string, edgeId: string) => graphEdit(transport, () => commandsOf(transport).delete_edge({ root, edgeId }), '删除关联失败: ')
