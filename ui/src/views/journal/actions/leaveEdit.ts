import type { Transport } from '@/lib/ipc'
import { confirmAction } from '@/stores/confirmStore'
import { draftMode, editChanged, type DraftStore } from '@/stores/draftStore'
import { useNavStore } from '@/stores/navStore'
import { loadDraft } from './loadDraft'
import { resetEditor } from './resetEditor'

export const LEAVE_CHANGED_EDIT = '有未保存的修改，确定退出编辑？'

/**
 * Leaves the editor's record (edit mode, or a record begun for another date) for
 * the workspace's draft, asking first when typed text would be lost. Answers
 * whether it was left; nothing changes when the user declines.
 */
export async function leaveRecordMode(transport: Transport, store: DraftStore, root: string | null): Promise<boolean> {
  const s = store.getState()
  const mode = draftMode(s)
  if (mode === 'new-today') return true
  const loses = mode === 'edit' ? editChanged(s) : s.draft.trim() !== ''
  if (loses && !(await confirmAction(LEAVE_CHANGED_EDIT))) return false
  // The question may have stood a while: leave only the record it was asked about.
  const now = store.getState()
  if (now.editTargetFilename !== s.editTargetFilename || now.newRecordDate !== s.newRecordDate) return true
  resetEditor(store)
  useNavStore.getState().setPageParam('editFilename', null)
  if (root) void loadDraft(transport, store, root)
  return true
}
