import { commandsOf } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { notify } from '@/lib/notify'
import { pickFolder } from '@/lib/window'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { refreshRecent } from './recentWorkspaces'

/** Opens the workspace at `path` (a folder, or a path inside one) and says so; resolves whether it opened. */
export async function openWorkspaceAtPath(transport: Transport, path: string): Promise<boolean> {
  useWorkspaceStore.setState({ isLoading: true })
  try {
    const meta = await commandsOf(transport).open_workspace({ path })
    useWorkspaceStore.setState({ root: meta.root, configPath: meta.configPath, name: meta.name, meta, isLoading: false })
    await refreshRecent(transport)
    notify.success(`已打开工作区: ${meta.name}`)
    return true
  } catch (e) {
    useWorkspaceStore.setState({ isLoading: false })
    notify.failure('打开工作区失败', e)
    return false
  }
}

/** Asks for a folder and opens it; resolves false when none was chosen or it did not open. */
export async function pickAndOpenWorkspace(transport: Transport): Promise<boolean> {
  const chosen = await pickFolder(transport).catch(() => null)
  if (typeof chosen !== 'string') return false
  return openWorkspaceAtPath(transport, chosen)
}
