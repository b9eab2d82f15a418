import { commands } from '@/lib/commands'
import { runMutation } from '@/stores/mutation'
import { edgeBetween } from '@/views/board/boardLogic'
import { refetchBoard } from './edges'

/** A card moved out of a topic: its edge to the topic goes (nothing changes when there is none). */
export async function unlinkRecord(root: string, recordId: string, topicId: string) {
  const r = await runMutation(
    async () => {
      const graph = await commands.get_graph({ root })
      const edge = edgeBetween(graph.edges, recordId, topicId)
      if (!edge) return false
      await commands.delete_edge({ root, edgeId: edge.id })
      return true
    },
    { errorPrefix: '移除关联失败: ', bump: false },
  )
  if (r.ok && r.value) refetchBoard()
}
