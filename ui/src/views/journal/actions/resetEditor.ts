import { resetFields, type DraftStore } from '@/stores/draftStore'
import { cancelDelayedDraftWrite } from './draftWrites'

/** Empties the editor of its record (the mode goes back to new-today); nothing is written. */
export function resetEditor(store: DraftStore) {
  cancelDelayedDraftWrite(store)
  store.setState((s) => ({ ...resetFields(), recordEpoch: s.recordEpoch + 1 }))
}
