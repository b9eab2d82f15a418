import { localTime } from '@/lib/dates'
import { emptyRecordFields, type DraftStore } from '@/stores/draftStore'
import { cancelDelayedDraftWrite } from './draftWrites'

/** Begins a new record for `date` (添加): an empty editor, the time of now; the draft is kept. */
export function startAddForDate(store: DraftStore, date: string) {
  cancelDelayedDraftWrite(store)
  store.setState((s) => ({
    ...emptyRecordFields(),
    recordEpoch: s.recordEpoch + 1,
    loadSeq: s.loadSeq + 1,
    newRecordDate: date,
    newRecordTime: localTime(),
    addBegunByStart: true,
    draftLoaded: true,
  }))
}
