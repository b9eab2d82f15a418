import { commandsOf, type BoardTopic } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { notify } from '@/lib/notify'
import { confirmAction } from '@/stores/confirmStore'
import { runMutation } from '@/stores/mutation'
import { useBoardStore } from '@/views/board/boardStore'

/** Deletes every topic without records after asking. */
export async function cleanEmptyTopics(transport: Transport, root: string, empties: BoardTopic[]) {
  if (empties.length === 0) return
  if (!(await confirmAction(`确定删除 ${empties.length} 个无记录主题？此操作不可撤销。\n若这些主题关联了目标，关联将自动解除。`))) return
  const board = useBoardStore.getState()
  board.setCleaning(true)
  const r = await runMutation(transport, () => commandsOf(transport).delete_empty_topics({ root, topicNodeIds: empties.map((t) => t.nodeId) }), {
    errorPrefix: '清理失败: ',
  })
  if (r.ok) notify.success(`已删除 ${r.value.deleted.length} 个空主题`)
  board.setCleaning(false)
}
