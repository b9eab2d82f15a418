import type { Transport } from '@/lib/ipc'
import type { DraftStore } from '@/stores/draftStore'
import { isDraftText, touchDraft, writeDraftInOrder } from './draftWrites'

/**
 * Sets the editor's text. Only the draft's own text is written (given the root): never a
 * record's being edited or back-filled, and never before the stored draft was read.
 */
export function typeDraft(transport: Transport, store: DraftStore, root: string | null, text: string) {
  store.setState({ draft: text })
  if (root && isDraftText(store.getState())) writeDraftInOrder(transport, store, root, text)
  touchDraft(transport, store)
}
