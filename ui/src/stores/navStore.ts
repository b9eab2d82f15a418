import { create } from 'zustand'

export type PageId = 'record' | 'goal' | 'board' | 'graph' | 'todo'

type NavState = {
  activePage: PageId
  settingsOpen: boolean
  pageParams: Record<string, unknown>
  focusModeOpen: boolean
  focusTodoId: string | null
  setPage: (page: PageId) => void
  openSettings: () => void
  closeSettings: () => void
  setPageParam: (key: string, value: unknown) => void
  resetPageParams: () => void
  enterFocusMode: (todoId?: string) => void
  exitFocusMode: () => void
}

export const useNavStore = create<NavState>()((set) => ({
  activePage: 'record',
  settingsOpen: false,
  pageParams: {},
  focusModeOpen: false,
  focusTodoId: null,
  setPage: (page) => set({ activePage: page, settingsOpen: false }),
  openSettings: () => set({ settingsOpen: true }),
  closeSettings: () => set({ settingsOpen: false }),
  setPageParam: (key, value) => set((s) => ({ pageParams: { ...s.pageParams, [key]: value } })),
  resetPageParams: () => set({ pageParams: {} }),
  enterFocusMode: (todoId) => set({ focusModeOpen: true, focusTodoId: todoId ?? null }),
  exitFocusMode: () => set({ focusModeOpen: false, focusTodoId: null }),
}))
