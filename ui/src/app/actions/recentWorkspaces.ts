import { commandsOf } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { useWorkspaceStore } from '@/stores/workspaceStore'

/** Reads the recent workspaces; a failed read keeps the list shown. */
export async function refreshRecent(transport: Transport): Promise<void> {
  try {
    const recent = await commandsOf(transport).read_recent_workspaces()
    useWorkspaceStore.setState({ recent: Array.isArray(recent) ? recent : [] })
  } catch {
    // Keep the list we have.
  }
}

/** Takes a workspace off the recent list; rejects with the core's refusal. */
export async function forgetRecent(transport: Transport, root: string): Promise<void> {
  await commandsOf(transport).remove_recent_workspace({ path: root })
  await refreshRecent(transport)
}

/** Empties the recent list; rejects with the core's refusal. */
export async function clearRecentWorkspaces(transport: Transport): Promise<void> {
  await commandsOf(transport).clear_recent_workspaces()
  await refreshRecent(transport)
}
