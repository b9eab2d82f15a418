import { commandsOf } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { confirmAction } from '@/stores/confirmStore'
import type { DraftStore } from '@/stores/draftStore'
import { holdDraftWrites, releaseDraftWrites } from './draftWrites'
import { resetEditor } from './resetEditor'

/** Empties the editor and removes the stored draft after asking. */
export async function clearDraft(transport: Transport, store: DraftStore, root: string) {
  if (!(await confirmAction('清空当前输入与草稿？此操作不可撤销。'))) return
  void clearDraftNow(transport, store, root)
}

/** Empties the editor and removes the stored draft (without asking). */
export async function clearDraftNow(transport: Transport, store: DraftStore, root: string) {
  resetEditor(store)
  // Like a save: no queued or delayed write may bring the removed draft back.
  await holdDraftWrites(store)
  try {
    await commandsOf(transport).clear_draft({ root })
  } catch {
    // the text is already empty; the next change writes the draft again
  }
  releaseDraftWrites(transport, store, root, 'changed')
}
