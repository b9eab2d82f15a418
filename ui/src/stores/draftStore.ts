// The record editor's state and actions. It outlives the editor: the journal's
// day panel drives it and the debug bridge reads it. `createDraftStore` builds one
// from what it needs (the commands, the draft writer, the workspace and page
// parameter stores) and keeps its own staleness counters; the page has one
// (`useDraftStore`), which the editor's components take from `DraftStoreContext`,
// so a test hands them a store of its own.
//
// Modes: edit while `editTargetFilename` is set, else add-for-date while
// `newRecordDate` is set, else new-today (whose text is the workspace's draft).
import { createContext, useContext } from 'react'
import { create, useStore } from 'zustand'
import { commands, type JournalRecord, type OrganizeResult, type Ratings } from '@/lib/commands'
import { errorText, registerPendingWork } from '@/lib/ipc'
import { notify } from '@/lib/notify'
import { useNavStore } from '@/stores/navStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { localDate, localTime } from '@/lib/dates'
import { createDraftWriter, type DraftWriter, type Rewrite, type Timers } from '@/lib/draftWriter'
import { deriveTitle } from '@/lib/deriveTitle'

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

export type OrganizeOriginal = { draft: string; title: string; goal: string | null; topics: string[] }

export type EditRead = { draft: string; goal: string | null; topics: string[]; ratings: Ratings }

type DraftActions = {
  loadDraft: (root: string) => Promise<void>
  loadExisting: (root: string, filename: string) => Promise<void>
  startAddForDate: (root: string, date: string) => void
  setNewRecordTime: (time: string) => void
  setNewRecordDate: (date: string | null) => void
  setDraft: (root: string | null, text: string) => void
  clearDraft: (root: string) => Promise<void>
  setGoal: (goal: string | null) => void
  setTitle: (title: string) => void
  setTopics: (topics: string[]) => void
  reset: () => void
  save: (root: string) => Promise<JournalRecord | null>
  deleteCurrent: (root: string) => Promise<boolean>
  organize: (root: string) => Promise<void>
  dismissOrganize: () => void
  restoreOriginal: () => void
  /** Writes the draft in order: the newest text wins, older queued texts are dropped. */
  writeDraftInOrder: (root: string, text: string) => void
  /** Cancels the delayed write (the editor went away). */
  cancelDelayedDraftWrite: () => void
  /** A draft write is in flight, queued or delayed. */
  hasPendingWrites: () => boolean
}

export type DraftState = DraftFields & DraftActions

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

const emptyRecordFields = () => ({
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

/** The commands the editor's store calls (the draft itself is written by its writer). */
export type DraftCore = Pick<typeof commands, 'read_draft' | 'clear_draft' | 'read_record' | 'save_record' | 'delete_record' | 'ai_organize'>

export type DraftStoreDeps = {
  core: DraftCore
  /** Writes the workspace's draft (see draftWriter). */
  writer: DraftWriter
  /** The open workspace: its root, its data version, and its changes. */
  workspace: Pick<typeof useWorkspaceStore, 'getState' | 'subscribe'>
  /** The page parameters, for the day a back-filled record was saved on. */
  nav: Pick<typeof useNavStore, 'getState'>
}

/** The draft writer of the page: writes through `write_draft` and tells a failed write once per run of failures. */
export function draftWriterFor(core: Pick<typeof commands, 'write_draft'>, timers?: Timers): DraftWriter {
  return createDraftWriter({
    write: (root, text) => core.write_draft({ root, content: text }),
    // The next change or the delayed write tries again; say so once, not per keystroke.
    onFailure: (e) => notify.error(`草稿保存失败（下次修改时重试）: ${errorText(e)}`, { cause: e }),
    timers,
  })
}

// The write 800 ms after the last change of the text (typed, loaded or organised;
// never after a reset), repeating the latest text once more.
export const DRAFT_REWRITE_DELAY_MS = 800

/** The editor's text is the workspace's draft: new-today mode, after the stored draft was read. */
const isDraftText = (s: DraftFields) => s.draftLoaded && draftMode(s) === 'new-today'

/** The content sent when a record is saved. An edited record keeps the blanks at the start
 * and end of its lines: only blank lines around the text are dropped, as the file's reader does. */
export function recordContent(text: string, mode: DraftMode): string {
  if (mode !== 'edit') return text.trim()
  return text.replace(/^(?:[^\S\n]*\n)+/, '').replace(/(?:\n[^\S\n]*)+$/, '')
}

/** A record editor's store, on the given commands, draft writer, workspace and page parameters. */
export function createDraftStore({ core, writer, workspace: workspaceStore, nav }: DraftStoreDeps) {
  // ---- staleness: answers that arrive after their context changed are dropped

  // Raised when the workspace changes: read answers of the old one are dropped.
  let workspaceEpoch = 0
  // Raised when the editor's record changes (reset, another record, another mode,
  // another workspace): a late organise reply is dropped.
  let recordEpoch = 0
  // Raised by each loadExisting: only the newest one's answer is taken.
  let loadSeq = 0

  // ---- draft writes: one in flight, the newest text queued behind it

  const writeDraftInOrder = (root: string, text: string) => writer.write(root, text)
  const cancelDelayedDraftWrite = () => writer.cancelDelayed()

  /** Stops draft writes and waits for the one in flight, so a removal of the draft is final. */
  const holdDraftWrites = () => writer.hold()

  const store = create<DraftState>()((set, get) => {
    function touchDraft() {
      writer.cancelDelayed()
      if (draftMode(get()) !== 'new-today') return
      writer.writeLater(() => {
        const s = get()
        const root = workspaceStore.getState().root
        if (root && s.draftLoaded && draftMode(s) === 'new-today') writeDraftInOrder(root, s.draft)
      }, DRAFT_REWRITE_DELAY_MS)
    }

    /**
     * Lets draft writes go again. The editor's text is then written: never ('drop', the draft
     * is gone with the text that was saved), when it changed meanwhile ('changed'), or in any
     * case ('always', the writes dropped while held may have been its newest text).
     */
    function releaseDraftWrites(root: string, rewrite: Rewrite) {
      const write = writer.release(rewrite)
      const s = get()
      if (write && isDraftText(s) && workspaceStore.getState().root === root) writeDraftInOrder(root, s.draft)
    }

    return {
      ...initialFields(),

      loadDraft: async (root) => {
        const epoch = workspaceEpoch
        set({ draftLoaded: false })
        let text: string | null = null
        let ok = true
        try {
          text = await core.read_draft({ root })
        } catch {
          ok = false
        }
        // Another workspace, or the editor moved on to a record meanwhile: not this draft's place.
        if (epoch !== workspaceEpoch || workspaceStore.getState().root !== root || draftMode(get()) !== 'new-today') return
        // The text read is what is stored: nothing to write back.
        set(ok ? { draft: text ?? '', draftLoaded: true } : { draftLoaded: true })
      },

      loadExisting: async (root, filename) => {
        const epoch = workspaceEpoch
        const seq = ++loadSeq
        let record: JournalRecord
        try {
          record = await core.read_record({ root, filename })
        } catch (e) {
          if (epoch === workspaceEpoch && seq === loadSeq) notify.error(`打开记录失败: ${errorText(e)}`, { cause: e })
          return
        }
        if (epoch !== workspaceEpoch || seq !== loadSeq) return
        recordEpoch++
        cancelDelayedDraftWrite()
        const read: EditRead = {
          draft: record.content,
          goal: record.goal ?? null,
          // The core answers the stored topics; sending them back keeps the assignment.
          topics: Array.isArray(record.topics) ? record.topics : [],
          ratings: record.ratings ?? zeroRatings(),
        }
        set({
          editTargetFilename: filename,
          editDate: record.date,
          editTime: record.time,
          editTitle: record.title,
          title: record.title,
          ...read,
          editRead: read,
          organizeResult: null,
          draftLoaded: true,
        })
      },

      startAddForDate: (_root, date) => {
        recordEpoch++
        cancelDelayedDraftWrite()
        loadSeq++
        set({
          ...emptyRecordFields(),
          newRecordDate: date,
          newRecordTime: localTime(),
          addBegunByStart: true,
          draftLoaded: true,
        })
      },

      setNewRecordTime: (time) => set({ newRecordTime: time }),

      setNewRecordDate: (date) => {
        const s = get()
        const patch: Partial<DraftFields> = { newRecordDate: date }
        if (date !== null && s.newRecordTime === '') patch.newRecordTime = localTime()
        // Entering add-for-date from the draft: the text being edited is the draft's.
        if (date !== null && s.newRecordDate === null) patch.addBegunByStart = false
        set(patch)
        // Back to today: the text becomes the draft.
        if (date === null) touchDraft()
        else cancelDelayedDraftWrite()
      },

      setDraft: (root, text) => {
        set({ draft: text })
        // Only the draft's own text is written: never a record's being edited or back-filled,
        // and never before the stored draft was read.
        if (root && isDraftText(get())) writeDraftInOrder(root, text)
        touchDraft()
      },

      clearDraft: async (root) => {
        get().reset()
        // Like a save: no queued or delayed write may bring the removed draft back.
        await holdDraftWrites()
        try {
          await core.clear_draft({ root })
        } catch {
          // the text is already empty; the next change writes the draft again
        }
        releaseDraftWrites(root, 'changed')
      },

      setGoal: (goal) => set({ goal }),
      setTitle: (title) => set({ title }),
      setTopics: (topics) => set({ topics }),

      reset: () => {
        recordEpoch++
        cancelDelayedDraftWrite()
        set({ ...emptyRecordFields(), newRecordTime: '', newRecordDate: null, addBegunByStart: false })
      },

      save: async (root) => {
        const s = get()
        const mode = draftMode(s)
        const content = recordContent(s.draft, mode)
        if (content.trim() === '') {
          notify.error('请先输入记录内容。')
          return null
        }
        if (s.saving) return null
        const newTitle = s.title.trim() || deriveTitle(content)
        const record: JournalRecord =
          mode === 'edit'
            ? {
                date: s.editDate ?? '',
                time: s.editTime ?? '',
                title: s.editTitle ?? '',
                content,
                ratings: s.ratings,
                goal: s.goal,
                topics: s.topics,
                filename: s.editTargetFilename ?? '',
              }
            : {
                date: mode === 'add-for-date' ? (s.newRecordDate ?? '') : localDate(),
                time: mode === 'add-for-date' && s.newRecordTime !== '' ? s.newRecordTime : localTime(),
                title: newTitle,
                content,
                ratings: s.ratings,
                goal: s.goal,
                topics: s.topics,
                filename: '',
              }
        // The draft is kept when editing or when the new date's text never was the draft.
        const keepsDraft = mode === 'edit' || (mode === 'add-for-date' && s.addBegunByStart)
        const workspace = workspaceEpoch
        set({ saving: true })
        let saved: JournalRecord
        try {
          if (keepsDraft) {
            saved = await core.save_record({ root, record, skipClearDraft: true })
          } else {
            // The save removes the draft file; no draft write may land after it.
            await holdDraftWrites()
            saved = await core.save_record({
              root,
              record,
              skipClearDraft: mode === 'add-for-date' ? false : undefined,
            })
          }
        } catch (e) {
          set({ saving: false })
          notify.error(`保存失败: ${errorText(e)}`, { cause: e })
          // The text stays the draft: write the newest text back, as the writes held for the
          // save (or queued behind the one in flight) were dropped.
          if (!keepsDraft) releaseDraftWrites(root, 'always')
          return null
        }
        if (!keepsDraft) releaseDraftWrites(root, 'drop')
        // The record is written: from here on this is a success, whatever follows.
        set({ saving: false })
        workspaceStore.getState().bumpDataVersion()
        if (workspace !== workspaceEpoch) {
          // The editor already shows another workspace; leave it alone.
          notify.success(mode === 'edit' ? '已更新记录' : '已保存记录')
          return saved
        }
        get().reset()
        if (mode === 'add-for-date') nav.getState().setPageParam('calendarFocusDate', saved?.date ?? record.date)
        notify.success(mode === 'edit' ? '已更新记录' : '已保存记录')
        if (mode !== 'new-today') void get().loadDraft(root)
        return saved
      },

      deleteCurrent: async (root) => {
        const filename = get().editTargetFilename
        if (!filename) return false
        try {
          await core.delete_record({ root, filename })
        } catch (e) {
          notify.error(`删除失败: ${errorText(e)}`, { cause: e })
          return false
        }
        workspaceStore.getState().bumpDataVersion()
        notify.success('已删除记录')
        if (workspaceStore.getState().root !== root) return true
        recordEpoch++
        set(emptyRecordFields())
        void get().loadDraft(root)
        return true
      },

      organize: async (root) => {
        const s = get()
        const text = s.draft.trim()
        if (text === '') {
          notify.error('请先输入记录内容再整理。')
          return
        }
        const epoch = recordEpoch
        const workspace = workspaceEpoch
        const stale = () => epoch !== recordEpoch || workspace !== workspaceEpoch
        set({ organizing: true })
        // The text as typed stays recoverable until the record is saved.
        const original: OrganizeOriginal = s.organizeOriginal ?? { draft: s.draft, title: s.title, goal: s.goal, topics: s.topics }
        let r: OrganizeResult
        try {
          r = await core.ai_organize({ root, draft: text, userRatings: s.ratings })
        } catch (e) {
          set({ organizing: false })
          if (stale()) return
          if (get().title.trim() === '') set({ title: deriveTitle(get().draft.trim()) })
          notify.withCause('warning', (cause) => `AI 整理不可用（${cause}），已用本地标题，可稍后重新整理。`, e)
          return
        }
        set({ organizing: false })
        // A reply for a record the editor no longer shows must not overwrite it.
        if (stale()) return
        const now = get()
        // Text typed while the call ran (the editor locks its fields, other callers may not) is
        // not lost: it is what 恢复原文 brings back.
        const typedMeanwhile = now.draft !== s.draft || now.title !== s.title || now.goal !== s.goal || now.topics !== s.topics
        const kept =
          typedMeanwhile && s.organizeOriginal === null
            ? { draft: now.draft, title: now.title, goal: now.goal, topics: now.topics }
            : original
        set({
          organizeResult: r,
          organizeOriginal: kept,
          title: r.title ? r.title : now.title,
          draft: r.content ? r.content : now.draft,
          goal: r.goal ?? r.suggestedGoal ?? now.goal,
          topics: Array.isArray(r.topics) ? r.topics : now.topics,
        })
        touchDraft()
      },

      dismissOrganize: () => set({ organizeResult: null }),

      restoreOriginal: () => {
        const original = get().organizeOriginal
        if (!original) return
        set({ ...original, organizeResult: null, organizeOriginal: null })
        touchDraft()
      },

      writeDraftInOrder,
      cancelDelayedDraftWrite,
      hasPendingWrites: () => writer.pending(),
    }
  })

  // A new workspace starts from nothing: its draft is read before anything shows
  // or is written, and answers for the old workspace are dropped.
  workspaceStore.subscribe((s, prev) => {
    if (s.root === prev.root) return
    cancelDelayedDraftWrite()
    workspaceEpoch++
    recordEpoch++
    loadSeq++
    store.setState({ ...emptyRecordFields(), newRecordDate: null, newRecordTime: '', addBegunByStart: false, draftLoaded: false })
  })

  return store
}

export type DraftStore = ReturnType<typeof createDraftStore>

/** The page's record editor store; the transport waits for its draft writes before the page closes. */
export const useDraftStore = createDraftStore({ core: commands, writer: draftWriterFor(commands), workspace: useWorkspaceStore, nav: useNavStore })
registerPendingWork(() => useDraftStore.getState().hasPendingWrites())

/** The store the editor's components use: the page's, or the one a test provides. */
export const DraftStoreContext = createContext<DraftStore>(useDraftStore)

export const useDraftStoreApi = (): DraftStore => useContext(DraftStoreContext)

/** The editor store's state (or the part `select` picks) from the store in context. */
export function useDraft(): DraftState
export function useDraft<T>(select: (s: DraftState) => T): T
export function useDraft<T>(select?: (s: DraftState) => T) {
  return useStore(useDraftStoreApi(), select ?? ((s: DraftState) => s as T))
}
