import type { Transport } from '@/lib/ipc'
import { localTime } from '@/lib/dates'
import type { DraftFieldsPatch, DraftStore } from '@/stores/draftStore'
import { cancelDelayedDraftWrite, touchDraft } from './draftWrites'

/** Sets the date of the record being written (null: today, whose text is the draft). */
export function setRecordDate(transport: Transport, store: DraftStore, date: string | null) {
  const s = store.getState()
  const patch: DraftFieldsPatch = { newRecordDate: date }
  if (date !== null && s.newRecordTime === '') patch.newRecordTime = localTime()
  // Entering add-for-date from the draft: the text being edited is the draft's.
  if (date !== null && s.newRecordDate === null) patch.addBegunByStart = false
  store.setState(patch)
  // Back to today: the text becomes the draft.
  if (date === null) touchDraft(transport, store)
  else cancelDelayedDraftWrite(store)
}
