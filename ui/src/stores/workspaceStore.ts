import { create } from 'zustand'
import type { RecentWorkspace, WorkspaceMeta } from '@/lib/commands'

// The open workspace, the recent list and the data version every data view fetches
// again on. Opening a workspace and keeping the recent list are the frame's actions
// (app/actions/).
type WorkspaceState = {
  root: string | null
  configPath: string | null
  name: string | null
  meta: WorkspaceMeta | null
  recent: RecentWorkspace[]
  isLoading: boolean
  dataVersion: number
  /** Shows no workspace (the welcome page); the recent list stays. */
  closeWorkspace: () => void
  bumpDataVersion: () => void
}

export const useWorkspaceStore = create<WorkspaceState>()((set) => ({
  root: null,
  configPath: null,
  name: null,
  meta: null,
  recent: [],
  isLoading: false,
  dataVersion: 0,
  closeWorkspace: () => set({ root: null, configPath: null, name: null, meta: null }),
  bumpDataVersion: () => set((s) => ({ dataVersion: s.dataVersion + 1 })),
}))
