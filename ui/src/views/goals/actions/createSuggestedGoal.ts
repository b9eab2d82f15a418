import { commandsOf, type GoalBoardData, type GoalCandidate } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { notify } from '@/lib/notify'
import { runMutation } from '@/stores/mutation'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { topicIdsByName } from '@/views/ai/suggestLogic'

/** Creates a suggested goal and links the suggested topics found on the board; answers whether it was created. */
export async function createSuggestedGoal(transport: Transport, root: string, s: GoalCandidate, board: GoalBoardData | undefined) {
  const core = commandsOf(transport)
  const left = transport.workspaceLeft()
  const made = await runMutation(transport, () => core.create_goal({ root, name: s.name }), {
    errorPrefix: '创建失败: ',
    bump: false,
  })
  if (!made.ok) return false
  let linked = 0
  if (s.suggestedTopics?.length && board) {
    const ids = topicIdsByName(board)
    for (const name of s.suggestedTopics) {
      const topicNodeId = ids.get(name)
      if (!topicNodeId) continue
      // A failed link leaves the goal as created; the user can link by hand.
      await core.link_topic_to_goal({ root, topicNodeId, goalName: s.name }).then(
        () => linked++,
        () => {},
      )
    }
  }
  // The goal is made; a workspace closed during the links hears nothing of it.
  if (left()) return false
  useWorkspaceStore.getState().bumpDataVersion()
  notify.success(linked > 0 ? `已创建目标「${s.name}」并关联 ${linked} 个主题` : `已创建目标「${s.name}」`)
  return true
}
