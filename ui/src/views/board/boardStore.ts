// The topic board page's own state: the filters, batch mode and its selection, the
// pins and the hint of the open workspace, and which topic housekeeping is running.
// It lives while the page is shown: the page resets it when it goes.
import { create } from 'zustand'
import { readPins, togglePin, type TimeRange } from './boardLogic'

const ONBOARDED_KEY = 'board_onboarded'

function readOnboarded(): boolean {
  try {
    return localStorage.getItem(ONBOARDED_KEY) !== null
  } catch {
    return true
  }
}

type BoardFields = {
  search: string
  range: TimeRange
  batch: boolean
  /** Cards ticked in batch mode, by record id. */
  selection: Record<string, boolean>
  pins: string[]
  hintVisible: boolean
  /** The topic whose rename panel is open. */
  renaming: string | null
  cleaning: boolean
  creating: boolean
  /** The workspace the pins and the hint flag were read for. */
  storageRoot: string | null
}

type BoardActions = {
  setSearch: (search: string) => void
  setRange: (range: TimeRange) => void
  toggleBatch: () => void
  leaveBatch: () => void
  toggleSelected: (recordId: string) => void
  togglePinned: (root: string, topicId: string) => void
  toggleRenaming: (topicId: string) => void
  closeRename: () => void
  dismissHint: () => void
  setCleaning: (cleaning: boolean) => void
  setCreating: (creating: boolean) => void
  /** Reads the pins and the hint flag again when the workspace changed. */
  showWorkspace: (root: string | null) => void
  reset: () => void
}

const initial = (): BoardFields => ({
  search: '',
  range: 'all',
  batch: false,
  selection: {},
  pins: [],
  hintVisible: false,
  renaming: null,
  cleaning: false,
  creating: false,
  storageRoot: null,
})

export const useBoardStore = create<BoardFields & BoardActions>()((set, get) => ({
  ...initial(),
  setSearch: (search) => set({ search }),
  setRange: (range) => set({ range }),
  // The selection outlives batch mode: only leaving it on purpose clears it.
  toggleBatch: () => set((s) => ({ batch: !s.batch })),
  leaveBatch: () => set({ batch: false, selection: {} }),
  toggleSelected: (id) => set((s) => ({ selection: { ...s.selection, [id]: !s.selection[id] } })),
  togglePinned: (root, id) => set((s) => ({ pins: togglePin(root, s.pins, id) })),
  toggleRenaming: (id) => set((s) => ({ renaming: s.renaming === id ? null : id })),
  closeRename: () => set({ renaming: null }),
  dismissHint: () => {
    try {
      localStorage.setItem(ONBOARDED_KEY, '1')
    } catch {
      // The hint simply shows again next time.
    }
    set({ hintVisible: false })
  },
  setCleaning: (cleaning) => set({ cleaning }),
  setCreating: (creating) => set({ creating }),
  showWorkspace: (root) => {
    if (root === get().storageRoot) return
    set({ storageRoot: root, pins: root ? readPins(root) : [], hintVisible: !readOnboarded() })
  },
  reset: () => set(initial()),
}))

export const selectedIds = (selection: Record<string, boolean>) => Object.keys(selection).filter((id) => selection[id])
