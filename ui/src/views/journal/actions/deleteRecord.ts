import { confirmAction } from '@/stores/confirmStore'
import type { DraftStore } from '@/stores/draftStore'

/** Deletes the record being edited after asking; true when it was deleted. */
export async function deleteRecord(store: DraftStore, root: string): Promise<boolean> {
  if (!(await confirmAction('确定删除这条记录吗？此操作不可撤销。'))) return false
  return store.getState().deleteCurrent(root)
}
