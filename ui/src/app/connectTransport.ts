// What the page's transport learns from the page's stores: the workspace shown (a
// call's answer reaches the page only while its workspace is shown), when the reads
// sent ahead go stale (another workspace, a new data version: they may no longer be
// what a view would read), and the draft writes still to come (the page is not
// settled while one is pending).
import type { Transport } from '@/lib/ipc'
import { useDraftStore } from '@/stores/draftStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'

/** Keeps `transport` in step with the page's stores; returns the unsubscribe. The page's entry calls it once. */
export function connectTransport(transport: Transport): () => void {
  transport.showWorkspace(useWorkspaceStore.getState().root)
  transport.registerPendingWork(() => useDraftStore.getState().hasPendingWrites())
  return useWorkspaceStore.subscribe((now, before) => {
    if (now.root !== before.root) {
      transport.readAheads.drop()
      transport.showWorkspace(now.root)
    } else if (now.dataVersion !== before.dataVersion) {
      transport.readAheads.drop()
    }
  })
}
