import { commandsOf } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { runMutation } from '@/stores/mutation'
import { recordTopicEdge } from './edges'

/** A card dropped on a topic: the record joins it. */
export const linkRecord = (transport: Transport, root: string, recordId: string, topicId: string) =>
  runMutation(transport, () => commandsOf(transport).update_edge({ root, edge: recordTopicEdge(recordId, topicId) }), { errorPrefix: '关联失败: ' })
