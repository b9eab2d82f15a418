import { create } from 'zustand'

export type PageId = 'record' | 'goal' | 'board' | 'graph' | 'todo'

/** A node of the journal's date tree: a day "YYYY-MM-DD", a month "YYYY-MM" or a year "YYYY". */
export type TreeSelection = { kind: 'day' | 'month' | 'year'; value: string }

/** Parameters one page leaves for another (or for itself after a page change). */
export type PageParams = {
  /** The journal's selection. */
  selectedNode?: TreeSelection | null
  /** The day the journal shows after a record for another date was saved. */
  calendarFocusDate?: string | null
  /** A record file the journal's editor opens. */
  editFilename?: string | null
  /** A date the journal's editor starts a new record for. */
  addDate?: string | null
  goalViewMode?: string | null
}

type NavState = {
  activePage: PageId
  settingsOpen: boolean
  pageParams: PageParams
  focusModeOpen: boolean
  focusTodoId: string | null
  setPage: (page: PageId) => void
  openSettings: () => void
  closeSettings: () => void
  setPageParam: <K extends keyof PageParams>(key: K, value: PageParams[K]) => void
  resetPageParams: () => void
  enterFocusMode: (todoId?: string) => void
  exitFocusMode: () => void
  /** Where the focus was when the settings overlay opened (the rail's 设置, mostly):
   * the page under the overlay turns inert, so the focus goes back there on close. */
  settingsOpener: Element | null
}

/** Answers, once, the element that had the focus when the settings overlay opened. */
export function takeSettingsOpener(): Element | null {
  const el = useNavStore.getState().settingsOpener
  if (el !== null) useNavStore.setState({ settingsOpener: null })
  return el
}

export const useNavStore = create<NavState>()((set) => ({
  activePage: 'record',
  settingsOpen: false,
  pageParams: {},
  focusModeOpen: false,
  focusTodoId: null,
  settingsOpener: null,
  setPage: (page) => set({ activePage: page, settingsOpen: false }),
  openSettings: () => set({ settingsOpen: true, settingsOpener: document.activeElement }),
  closeSettings: () => set({ settingsOpen: false }),
  setPageParam: (key, value) => set((s) => ({ pageParams: { ...s.pageParams, [key]: value } })),
  resetPageParams: () => set({ pageParams: {} }),
  enterFocusMode: (todoId) => set({ focusModeOpen: true, focusTodoId: todoId ?? null }),
  exitFocusMode: () => set({ focusModeOpen: false, focusTodoId: null }),
}))
