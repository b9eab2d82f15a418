import { commands } from '@/lib/commands'
import { runMutation } from '@/stores/mutation'
import { recordTopicEdge } from './edges'

/** A card dropped on a topic: the record joins it. */
export const linkRecord = (root: string, recordId: string, topicId: string) =>
  runMutation(() => commands.update_edge({ root, edge: recordTopicEdge(recordId, topicId) }), { errorPrefix: '关联失败: ' })
