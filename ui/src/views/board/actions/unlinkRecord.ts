import { commandsOf } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { runMutation } from '@/stores/mutation'
import { edgeBetween } from '@/views/board/boardLogic'
import { refetchBoard } from './edges'

/** A card moved out of a topic: its edge to the topic goes (nothing changes when there is none). */
export async function unlinkRecord(transport: Transport, root: string, recordId: string, topicId: string) {
  const core = commandsOf(transport)
  const r = await runMutation(transport, 
    async () => {
      const graph = await core.get_graph({ root })
      const edge = edgeBetween(graph.edges, recordId, topicId)
      if (!edge) return false
      await core.delete_edge({ root, edgeId: edge.id })
      return true
    },
    { errorPrefix: '移除关联失败: ', bump: false },
  )
  if (r.ok && r.value) refetchBoard()
}
