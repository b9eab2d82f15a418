// A record editor store of its own for each test, on the page's transport (which
// mockCore answers) and the page's workspace and navigation stores.
import type { ReactNode } from 'react'
import { commands } from '@/lib/commands'
import type { Timers } from '@/lib/draftWriter'
import { createDraftStore, draftWriterFor, DraftStoreContext, type DraftStore } from '@/stores/draftStore'
import { useNavStore } from '@/stores/navStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'

export function newDraftStore(timers?: Timers): DraftStore {
  return createDraftStore({ core: commands, writer: draftWriterFor(commands, timers), workspace: useWorkspaceStore, nav: useNavStore })
}

/** `ui` with `store` as the editor's store. */
export function withDraftStore(store: DraftStore, ui: ReactNode) {
  return <DraftStoreContext.Provider value={store}>{ui}</DraftStoreContext.Provider>
}
