import { confirmAction } from '@/stores/confirmStore'
import { useDraftStore } from '@/stores/draftStore'

/** Empties the editor and removes the stored draft after asking. */
export async function clearDraft(root: string) {
  if (!(await confirmAction('清空当前输入与草稿？此操作不可撤销。'))) return
  void useDraftStore.getState().clearDraft(root)
}
