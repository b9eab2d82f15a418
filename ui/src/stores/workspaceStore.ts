import { create } from 'zustand'
import { commands, type RecentWorkspace, type WorkspaceMeta } from '@/lib/commands'
import { errorText, windowTransport } from '@/lib/ipc'
import { notify } from '@/lib/notify'
import { pickFolder } from '@/lib/window'

type WorkspaceState = {
  root: string | null
  configPath: string | null
  name: string | null
  meta: WorkspaceMeta | null
  recent: RecentWorkspace[]
  isLoading: boolean
  dataVersion: number
  openWorkspaceAtPath: (path: string) => Promise<boolean>
  pickAndOpenWorkspace: () => Promise<boolean>
  closeWorkspace: () => void
  refreshRecent: () => Promise<void>
  forgetRecent: (root: string) => Promise<void>
  clearRecentWorkspaces: () => Promise<void>
  bumpDataVersion: () => void
}

export const useWorkspaceStore = create<WorkspaceState>()((set, get) => ({
  root: null,
  configPath: null,
  name: null,
  meta: null,
  recent: [],
  isLoading: false,
  dataVersion: 0,

  openWorkspaceAtPath: async (path) => {
    set({ isLoading: true })
    try {
      const meta = await commands.open_workspace({ path })
      set({ root: meta.root, configPath: meta.configPath, name: meta.name, meta, isLoading: false })
      await get().refreshRecent()
      notify.success(`已打开工作区: ${meta.name}`)
      return true
    } catch (e) {
      set({ isLoading: false })
      notify.error(`打开工作区失败: ${errorText(e)}`, { cause: e })
      return false
    }
  },

  pickAndOpenWorkspace: async () => {
    const chosen = await pickFolder(windowTransport()).catch(() => null)
    if (typeof chosen !== 'string') return false
    return get().openWorkspaceAtPath(chosen)
  },

  closeWorkspace: () => {
    set({ root: null, configPath: null, name: null, meta: null })
  },

  refreshRecent: async () => {
    try {
      const recent = await commands.read_recent_workspaces()
      set({ recent: Array.isArray(recent) ? recent : [] })
    } catch {
      // Keep the list we have.
    }
  },

  forgetRecent: async (root) => {
    await commands.remove_recent_workspace({ path: root })
    await get().refreshRecent()
  },

  clearRecentWorkspaces: async () => {
    await commands.clear_recent_workspaces()
    await get().refreshRecent()
  },

  bumpDataVersion: () => {
    set((s) => ({ dataVersion: s.dataVersion + 1 }))
  },
}))

