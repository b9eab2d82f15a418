import { commandsOf } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { draftMode, type DraftStore } from '@/stores/draftStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'

/** Reads the workspace's stored draft into the editor (new-today mode); a failed read leaves the text empty. */
export async function loadDraft(transport: Transport, store: DraftStore, root: string) {
  const epoch = store.getState().workspaceEpoch
  store.setState({ draftLoaded: false })
  let text: string | null = null
  let ok = true
  try {
    text = await commandsOf(transport).read_draft({ root })
  } catch {
    ok = false
  }
  // Another workspace, or the editor moved on to a record meanwhile: not this draft's place.
  const s = store.getState()
  if (epoch !== s.workspaceEpoch || useWorkspaceStore.getState().root !== root || draftMode(s) !== 'new-today') return
  // The text read is what is stored: nothing to write back.
  store.setState(ok ? { draft: text ?? '', draftLoaded: true } : { draftLoaded: true })
}
