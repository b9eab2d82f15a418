// A record editor store of its own for each test, on the page's transport (which
// mockCore answers) and the page's workspace store. It is let go when the test ends:
// a store left behind would still follow the workspace, and its delayed draft write
// would fire in a later test, through that test's transport and toasts.
import type { ReactNode } from 'react'
import { onTestFinished } from 'vitest'
import type { Timers } from '@/lib/draftWriter'
import { createDraftStore, draftWriterFor, DraftStoreContext, type DraftStore } from '@/stores/draftStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'

export function newDraftStore(timers?: Timers): DraftStore {
  const store = createDraftStore({ writer: draftWriterFor(timers), workspace: useWorkspaceStore })
  onTestFinished(() => store.dispose())
  return store
}

/** `ui` with `store` as the editor's store. */
export function withDraftStore(store: DraftStore, ui: ReactNode) {
  return <DraftStoreContext.Provider value={store}>{ui}</DraftStoreContext.Provider>
}
