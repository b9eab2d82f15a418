import { commandsOf } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { notify } from '@/lib/notify'
import { confirmAction } from '@/stores/confirmStore'
import { runMutation } from '@/stores/mutation'
import type { DeleteRequest } from '@/views/board/TopicTree'

/** Deletes an empty topic after asking; a topic with records is refused with a hint. */
export async function deleteTopic(transport: Transport, root: string, { nodeId, name, recordCount }: DeleteRequest) {
  if (recordCount > 0) {
    notify.error(`主题「${name}」还有 ${recordCount} 条记录，请先在卡片菜单选「移到未分类」清空后再删除`)
    return
  }
  if (!(await confirmAction(`确定删除空主题「${name}」？此操作不可撤销。\n若该主题关联了目标，关联将自动解除。`))) return
  await runMutation(transport, () => commandsOf(transport).delete_topic({ root, topicNodeId: nodeId }), {
    errorPrefix: '删除失败: ',
    success: `已删除主题「${name}」`,
  })
}
