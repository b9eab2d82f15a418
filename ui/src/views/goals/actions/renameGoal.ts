import { commands } from '@/lib/commands'
import { runMutation } from '@/stores/mutation'

/** Renames a goal; rejects with the error, which the rename panel shows (and nothing else: a failure is told once). */
export async function renameGoal(root: string, oldName: string, newName: string) {
  const r = await runMutation(() => commands.rename_goal({ root, oldName, newName }), {
    errorPrefix: '重命名失败: ',
    success: `已重命名「${oldName}」→「${newName}」`,
    toastFailure: false,
  })
  if (!r.ok) throw r.error
}
