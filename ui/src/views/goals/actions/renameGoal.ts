import { commandsOf } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { runMutation } from '@/stores/mutation'

/**
 * Renames a goal. A failure shows its toast and rejects with the error, which the
 * rename panel shows beside the typed name it keeps.
 */
export async function renameGoal(transport: Transport, root: string, oldName: string, newName: string) {
  const r = await runMutation(transport, () => commandsOf(transport).rename_goal({ root, oldName, newName }), {
    errorPrefix: '重命名失败: ',
    success: `已重命名「${oldName}」→「${newName}」`,
  })
  if (!r.ok) throw r.error
}
