import { commands } from '@/lib/commands'
import { runMutation } from '@/stores/mutation'

/** A topic dropped on 待分配: it belongs to no goal. */
export const unlinkTopic = (root: string, topicNodeId: string) =>
  runMutation(() => commands.unlink_topic_from_goal({ root, topicNodeId }), {
    errorPrefix: '移除失败: ',
    success: '已将主题移到待分配',
  })
