import { draftMode, useDraftStore } from '@/stores/draftStore'

/** Saves the editor's record (its failure toast is the draft store's); true when a record for another date was saved, so the editor leaves that mode. */
export async function saveRecord(root: string): Promise<boolean> {
  const wasAddForDate = draftMode(useDraftStore.getState()) === 'add-for-date'
  const saved = await useDraftStore.getState().save(root)
  return saved !== null && wasAddForDate
}
