import { commandsOf } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { runMutation } from '@/stores/mutation'

/** A topic dropped on 待分配: it belongs to no goal. */
export const unlinkTopic = (transport: Transport, root: string, topicNodeId: string) =>
  runMutation(transport, () => commandsOf(transport).unlink_topic_from_goal({ root, topicNodeId }), {
    errorPrefix: '移除失败: ',
    success: '已将主题移到待分配',
  })
