import { commandsOf } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { runMutation } from '@/stores/mutation'

/** A topic dropped on a goal: it belongs to that goal from now on. */
export const linkTopic = (transport: Transport, root: string, topicNodeId: string, goalName: string) =>
  runMutation(transport, () => commandsOf(transport).link_topic_to_goal({ root, topicNodeId, goalName }), {
    errorPrefix: '归入失败: ',
    success: `已将主题归入目标「${goalName}」`,
  })
