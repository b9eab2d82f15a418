import { commandsOf } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { notify } from '@/lib/notify'
import { runMutation } from '@/stores/mutation'

/**
 * Renames a topic (or merges it into the one of that name). A failure shows its
 * toast and rejects with the error, which the rename panel shows beside the typed
 * name it keeps.
 */
export async function renameTopic(transport: Transport, root: string, oldName: string, newName: string) {
  const r = await runMutation(transport, () => commandsOf(transport).rename_topic({ root, oldName, newName }), {
    errorPrefix: '重命名失败: ',
  })
  if (!r.ok) throw r.error
  const into = r.value.merged ? r.value.mergedInto : undefined
  notify.success(into ? `已合并「${oldName}」到「${into}」` : `已重命名「${oldName}」→「${newName}」`)
}
