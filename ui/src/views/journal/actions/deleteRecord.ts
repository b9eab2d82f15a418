import { commandsOf } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { notify } from '@/lib/notify'
import { confirmAction } from '@/stores/confirmStore'
import { emptyRecordFields, type DraftStore } from '@/stores/draftStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { loadDraft } from './loadDraft'

/** Deletes the record being edited after asking; true when it was deleted. */
export async function deleteRecord(transport: Transport, store: DraftStore, root: string): Promise<boolean> {
  if (!(await confirmAction('确定删除这条记录吗？此操作不可撤销。'))) return false
  return deleteEditedRecord(transport, store, root)
}

/** Deletes the record being edited (without asking); the editor then shows the draft again. */
export async function deleteEditedRecord(transport: Transport, store: DraftStore, root: string): Promise<boolean> {
  const filename = store.getState().editTargetFilename
  if (!filename) return false
  try {
    await commandsOf(transport).delete_record({ root, filename })
  } catch (e) {
    notify.failure('删除失败', e)
    return false
  }
  useWorkspaceStore.getState().bumpDataVersion()
  notify.success('已删除记录')
  if (useWorkspaceStore.getState().root !== root) return true
  store.setState((s) => ({ ...emptyRecordFields(), recordEpoch: s.recordEpoch + 1 }))
  void loadDraft(transport, store, root)
  return true
}
