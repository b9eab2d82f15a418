import { commandsOf, type JournalRecord } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { notify } from '@/lib/notify'
import { zeroRatings, type DraftStore, type EditRead } from '@/stores/draftStore'
import { cancelDelayedDraftWrite } from './draftWrites'

/** Reads a record into the editor to edit it; only the newest of several reads is taken. */
export async function editRecord(transport: Transport, store: DraftStore, root: string, filename: string) {
  const epoch = store.getState().workspaceEpoch
  const seq = store.getState().loadSeq + 1
  store.setState({ loadSeq: seq })
  const current = () => epoch === store.getState().workspaceEpoch && seq === store.getState().loadSeq
  let record: JournalRecord
  try {
    record = await commandsOf(transport).read_record({ root, filename })
  } catch (e) {
    if (current()) notify.failure('打开记录失败', e)
    return
  }
  if (!current()) return
  cancelDelayedDraftWrite(store)
  const read: EditRead = {
    draft: record.content,
    goal: record.goal ?? null,
    // The core answers the stored topics; sending them back keeps the assignment.
    topics: Array.isArray(record.topics) ? record.topics : [],
    ratings: record.ratings ?? zeroRatings(),
  }
  store.setState((s) => ({
    recordEpoch: s.recordEpoch + 1,
    editTargetFilename: filename,
    editDate: record.date,
    editTime: record.time,
    editTitle: record.title,
    title: record.title,
    ...read,
    editRead: read,
    organizeResult: null,
    draftLoaded: true,
  }))
}
