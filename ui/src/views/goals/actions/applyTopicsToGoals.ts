import { commandsOf, type GoalBoardData, type TopicGoalSuggestion } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { notify } from '@/lib/notify'
import { runMutation } from '@/stores/mutation'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { topicIdsByName } from '@/views/ai/suggestLogic'

/**
 * Files the ticked AI suggestions' topics into their goals; a failed one is shown
 * and skipped, and so is one whose topic the workspace does not hold.
 */
export async function applyTopicsToGoals(transport: Transport, root: string, ticked: TopicGoalSuggestion[], board: GoalBoardData) {
  const ids = topicIdsByName(board)
  let linked = 0
  const missing: string[] = []
  for (const s of ticked) {
    if (!s.goalName) continue
    const topicNodeId = ids.get(s.topicName)
    if (!topicNodeId) {
      missing.push(s.topicName)
      continue
    }
    const goalName = s.goalName
    const r = await runMutation(transport, () => commandsOf(transport).link_topic_to_goal({ root, topicNodeId, goalName }), {
      errorPrefix: `归入「${goalName}」失败: `,
      bump: false,
    })
    if (r.ok) linked++
    else if (r.late) return
  }
  if (linked > 0) {
    useWorkspaceStore.getState().bumpDataVersion()
    notify.success(`已将 ${linked} 个主题归入目标`)
  }
  if (missing.length > 0) notify.warning(`未归入：工作区中没有主题${missing.map((n) => `「${n}」`).join('')}`)
}
