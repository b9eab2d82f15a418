import { confirmAction } from '@/stores/confirmStore'
import type { DraftStore } from '@/stores/draftStore'

/** Empties the editor and removes the stored draft after asking. */
export async function clearDraft(store: DraftStore, root: string) {
  if (!(await confirmAction('清空当前输入与草稿？此操作不可撤销。'))) return
  void store.getState().clearDraft(root)
}
