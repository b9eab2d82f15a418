import { commandsOf } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { recordTopicEdge, runBatch } from './edges'

/** Several cards into one topic (batch mode, or a drag of the selection). */
export const linkRecords = (transport: Transport, root: string, ids: string[], topicId: string) =>
  runBatch(
    transport,
    async () => {
      for (const id of ids) await commandsOf(transport).update_edge({ root, edge: recordTopicEdge(id, topicId) })
    },
    `已将 ${ids.length} 条记录归入主题`,
    '批量关联失败: ',
  )
