// The record editor's state. It outlives the editor: the journal's day panel
// drives it and the debug bridge reads it. What the editor does with it (read the
// draft, open a record, save, organise, delete) is the journal's actions
// (views/journal/actions/). `createDraftStore` builds one from the draft writer and
// the workspace store, and keeps the staleness counters the actions read; the page
// has one (`useDraftStore`), which the editor's components take from
// `DraftStoreContext`, so a test hands them a store of its own.
//
// Modes: edit while `editTargetFilename` is set, else add-for-date while
// `newRecordDate` is set, else new-today (whose text is the workspace's draft).
import { createContext, useContext } from 'react'
import { create, useStore } from 'zustand'
import { commandsOf, type OrganizeResult, type Ratings } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { notify } from '@/lib/notify'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { createDraftWriter, type DraftWriter, type Timers } from '@/lib/draftWriter'

export const zeroRatings = (): Ratings => ({ initiative: 0, focus: 0, persistence: 0, affect: 0, reflection: 0 })

export type DraftMode = 'edit' | 'add-for-date' | 'new-today'

type DraftFields = {
  draft: string
  ratings: Ratings
  goal: string | null
  title: string
  saving: boolean
  draftLoaded: boolean
  organizing: boolean
  organizeResult: OrganizeResult | null
  topics: string[]
  editTargetFilename: string | null
  editDate: string | null
  editTime: string | null
  editTitle: string | null
  /** The record's values as read, to tell whether the edit changed anything. */
  editRead: EditRead | null
  newRecordDate: string | null
  newRecordTime: string
  /** Add-for-date began with `startAddForDate` (not by changing the date of the draft). */
  addBegunByStart: boolean
  /** The values from before the first organise of this record, until it is saved. */
  organizeOriginal: OrganizeOriginal | null
}

/** Some of the editor's fields, to set at once. */
export type DraftFieldsPatch = Partial<DraftFields>

export type OrganizeOriginal = { draft: string; title: string; goal: string | null; topics: string[] }

export type EditRead = { draft: string; goal: string | null; topics: string[]; ratings: Ratings }

/** What answers that arrive after their context changed are told apart by (see the journal's actions). */
export type DraftEpochs = {
  /** Raised when the workspace changes: read answers of the old one are dropped. */
  workspaceEpoch: number
  /** Raised when the editor's record changes (reset, another record, another mode, another
   * workspace): a late organise reply is dropped. */
  recordEpoch: number
  /** Raised by each read of a record to edit: only the newest one's answer is taken. */
  loadSeq: number
}

type DraftSetters = {
  setNewRecordTime: (time: string) => void
  setGoal: (goal: string | null) => void
  setTitle: (title: string) => void
  setTopics: (topics: string[]) => void
  dismissOrganize: () => void
  /** A draft write is in flight, queued or delayed. */
  hasPendingWrites: () => boolean
}

export type DraftState = DraftFields &
  DraftEpochs &
  DraftSetters & {
    /** Writes the workspace's draft in order (the journal's actions drive it). */
    writer: DraftWriter<DraftTarget>
  }

/** Whether the record being edited differs from what was read (its text, goal, topics or ratings). */
export function editChanged(s: Pick<DraftFields, 'editRead' | 'draft' | 'goal' | 'topics' | 'ratings'>): boolean {
  const read = s.editRead
  if (!read) return false
  const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b)
  return s.draft !== read.draft || s.goal !== read.goal || !same(s.topics, read.topics) || !same(s.ratings, read.ratings)
}

export function draftMode(s: Pick<DraftFields, 'editTargetFilename' | 'newRecordDate'>): DraftMode {
  if (s.editTargetFilename !== null) return 'edit'
  if (s.newRecordDate !== null) return 'add-for-date'
  return 'new-today'
}

export const emptyRecordFields = () => ({
  draft: '',
  title: '',
  ratings: zeroRatings(),
  goal: null,
  topics: [] as string[],
  organizeResult: null,
  organizeOriginal: null as OrganizeOriginal | null,
  editTargetFilename: null,
  editDate: null,
  editTime: null,
  editTitle: null,
  editRead: null as EditRead | null,
})

const initialFields = (): DraftFields => ({
  ...emptyRecordFields(),
  saving: false,
  draftLoaded: false,
  organizing: false,
  newRecordDate: null,
  newRecordTime: '',
  addBegunByStart: false,
})

/** Where a draft write goes: the workspace, over the transport of the action that wrote it. */
export type DraftTarget = { transport: Transport; root: string }

export type DraftStoreDeps = {
  /** Writes the workspace's draft (see draftWriter). */
  writer: DraftWriter<DraftTarget>
  /** The open workspace, whose changes empty the editor. */
  workspace: Pick<typeof useWorkspaceStore, 'subscribe'>
}

/** The draft writer of the page: writes through `write_draft` and tells a failed write once per run of failures. */
export function draftWriterFor(timers?: Timers): DraftWriter<DraftTarget> {
  return createDraftWriter<DraftTarget>({
    write: ({ transport, root }, text) => commandsOf(transport).write_draft({ root, content: text }),
    // The next change or the delayed write tries again; say so once, not per keystroke.
    onFailure: (e) => notify.failure('草稿保存失败（下次修改时重试）', e),
    timers,
  })
}

/** The content sent when a record is saved. An edited record keeps the blanks at the start
 * and end of its lines: only blank lines around the text are dropped, as the file's reader does. */
export function recordContent(text: string, mode: DraftMode): string {
  if (mode !== 'edit') return text.trim()
  return text.replace(/^(?:[^\S\n]*\n)+/, '').replace(/(?:\n[^\S\n]*)+$/, '')
}

/** The fields of an editor with no record: the state a reset leaves. */
export const resetFields = () => ({ ...emptyRecordFields(), newRecordTime: '', newRecordDate: null, addBegunByStart: false })

/**
 * A record editor's store: its state, and the writer of the workspace's draft. What
 * the editor does (read the draft, open a record, save, organise, delete) is the
 * journal's actions'. `dispose` lets go of the workspace and of a delayed draft write.
 */
export function createDraftStore({ writer, workspace }: DraftStoreDeps) {
  const store = create<DraftState>()((set) => ({
    ...initialFields(),
    workspaceEpoch: 0,
    recordEpoch: 0,
    loadSeq: 0,
    writer,
    setNewRecordTime: (time) => set({ newRecordTime: time }),
    setGoal: (goal) => set({ goal }),
    setTitle: (title) => set({ title }),
    setTopics: (topics) => set({ topics }),
    dismissOrganize: () => set({ organizeResult: null }),
    hasPendingWrites: () => writer.pending(),
  }))

  // A new workspace starts from nothing: its draft is read before anything shows
  // or is written, and answers for the old workspace are dropped.
  const unsubscribe = workspace.subscribe((s, prev) => {
    if (s.root === prev.root) return
    writer.cancelDelayed()
    store.setState((d) => ({
      ...resetFields(),
      draftLoaded: false,
      workspaceEpoch: d.workspaceEpoch + 1,
      recordEpoch: d.recordEpoch + 1,
      loadSeq: d.loadSeq + 1,
    }))
  })

  const dispose = () => {
    unsubscribe()
    writer.cancelDelayed()
  }
  return Object.assign(store, { dispose })
}

export type DraftStore = ReturnType<typeof createDraftStore>

/** The page's record editor store; the page's transport waits for its draft writes (see app/connectTransport). */
export const useDraftStore = createDraftStore({ writer: draftWriterFor(), workspace: useWorkspaceStore })

/** The store the editor's components use: the page's, or the one a test provides. */
export const DraftStoreContext = createContext<DraftStore>(useDraftStore)

export const useDraftStoreApi = (): DraftStore => useContext(DraftStoreContext)

/** The editor store's state (or the part `select` picks) from the store in context. */
export function useDraft(): DraftState
export function useDraft<T>(select: (s: DraftState) => T): T
export function useDraft<T>(select?: (s: DraftState) => T) {
  return useStore(useDraftStoreApi(), select ?? ((s: DraftState) => s as T))
}
