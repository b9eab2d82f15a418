import type { Transport } from '@/lib/ipc'
import type { DraftStore } from '@/stores/draftStore'
import { touchDraft } from './draftWrites'

/** Undoes the organising: the text, title, goal and topics from before the first organise come back. */
export function restoreOriginal(transport: Transport, store: DraftStore) {
  const original = store.getState().organizeOriginal
  if (!original) return
  store.setState({ ...original, organizeResult: null, organizeOriginal: null })
  touchDraft(transport, store)
}
