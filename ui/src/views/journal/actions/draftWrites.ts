// The workspace's draft as the editor's actions write it: the editor's text is the
// draft in new-today mode, after the stored draft was read; it is written on each
// change and once more a while after the last one.
import type { Rewrite } from '@/lib/draftWriter'
import type { Transport } from '@/lib/ipc'
import { draftMode, type DraftStore } from '@/stores/draftStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'

// The write 800 ms after the last change of the text (typed, loaded or organised;
// never after a reset), repeating the latest text once more.
export const DRAFT_REWRITE_DELAY_MS = 800

type EditorText = { draftLoaded: boolean; editTargetFilename: string | null; newRecordDate: string | null }

/** The editor's text is the workspace's draft: new-today mode, after the stored draft was read. */
export const isDraftText = (s: EditorText) => s.draftLoaded && draftMode(s) === 'new-today'

/** Writes the draft in order: the newest text wins, older queued texts are dropped. */
export function writeDraftInOrder(transport: Transport, store: DraftStore, root: string, text: string) {
  store.getState().writer.write({ transport, root }, text)
}

/** The text changed: the delayed write of the draft starts again (new-today mode only). */
export function touchDraft(transport: Transport, store: DraftStore) {
  const { writer } = store.getState()
  writer.cancelDelayed()
  if (draftMode(store.getState()) !== 'new-today') return
  writer.writeLater(() => {
    const s = store.getState()
    const root = useWorkspaceStore.getState().root
    if (root && isDraftText(s)) writeDraftInOrder(transport, store, root, s.draft)
  }, DRAFT_REWRITE_DELAY_MS)
}

/** Stops draft writes and waits for the one in flight, so a removal of the draft is final. */
export const holdDraftWrites = (store: DraftStore) => store.getState().writer.hold()

/**
 * Lets draft writes go again. The editor's text is then written: never ('drop', the draft
 * is gone with the text that was saved), when it changed meanwhile ('changed'), or in any
 * case ('always', the writes dropped while held may have been its newest text).
 */
export function releaseDraftWrites(transport: Transport, store: DraftStore, root: string, rewrite: Rewrite) {
  const write = store.getState().writer.release(rewrite)
  const s = store.getState()
  if (write && isDraftText(s) && useWorkspaceStore.getState().root === root) writeDraftInOrder(transport, store, root, s.draft)
}

/** Cancels the delayed write (the editor went away). */
export const cancelDelayedDraftWrite = (store: DraftStore) => store.getState().writer.cancelDelayed()
