import { commandsOf, type JournalRecord } from '@/lib/commands'
import { localDate, localTime } from '@/lib/dates'
import { deriveTitle } from '@/lib/deriveTitle'
import type { Transport } from '@/lib/ipc'
import { notify } from '@/lib/notify'
import { confirmAction } from '@/stores/confirmStore'
import { draftMode, recordContent, type DraftStore } from '@/stores/draftStore'
import { useNavStore } from '@/stores/navStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { holdDraftWrites, releaseDraftWrites } from './draftWrites'
import { loadDraft } from './loadDraft'
import { resetEditor } from './resetEditor'

/** A date as one number (20261215), or null when it is not "YYYY-MM-DD". */
function dayNumber(date: string): number | null {
  const m = /^(\d{4,})-(\d{2})-(\d{2})$/.exec(date)
  return m ? Number(m[1]) * 10000 + Number(m[2]) * 100 + Number(m[3]) : null
}

/** Whether `date` lies more than a year before or after `today` (both "YYYY-MM-DD"). */
export function moreThanAYearAway(date: string, today: string): boolean {
  const d = dayNumber(date)
  const t = dayNumber(today)
  if (d === null || t === null) return false
  return d < t - 10000 || d > t + 10000
}

/**
 * Saves the editor's record (its failure toast is `saveEditorRecord`'s); true when a record
 * for another date was saved, so the editor leaves that mode. A date more than a year away
 * from today is asked about first: the date field moves on between its parts, so a slip
 * of the keys easily makes a year such as 0015.
 */
export async function saveRecord(transport: Transport, store: DraftStore, root: string, today: string = localDate()): Promise<boolean> {
  const s = store.getState()
  const wasAddForDate = draftMode(s) === 'add-for-date'
  const date = wasAddForDate ? (s.newRecordDate ?? '') : ''
  if (wasAddForDate && moreThanAYearAway(date, today)) {
    const yes = await confirmAction(
      `记录日期是 ${date}，离今天超过一年。确定保存到这一天吗？\n如果日期填错了，请取消，在上方的日期栏改正后再保存。`,
    )
    if (!yes) return false
  }
  const saved = await saveEditorRecord(transport, store, root)
  return saved !== null && wasAddForDate
}

/**
 * Saves the editor's record (without asking) and empties the editor; the saved record, or
 * null when nothing was saved (a blank text, a save already running, a refusal, told once).
 */
export async function saveEditorRecord(transport: Transport, store: DraftStore, root: string): Promise<JournalRecord | null> {
  const core = commandsOf(transport)
  const s = store.getState()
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
  const workspace = s.workspaceEpoch
  store.setState({ saving: true })
  let saved: JournalRecord
  try {
    if (keepsDraft) {
      saved = await core.save_record({ root, record, skipClearDraft: true })
    } else {
      // The save removes the draft file; no draft write may land after it.
      await holdDraftWrites(store)
      saved = await core.save_record({
        root,
        record,
        skipClearDraft: mode === 'add-for-date' ? false : undefined,
      })
    }
  } catch (e) {
    store.setState({ saving: false })
    notify.failure('保存失败', e)
    // The text stays the draft: write the newest text back, as the writes held for the
    // save (or queued behind the one in flight) were dropped.
    if (!keepsDraft) releaseDraftWrites(transport, store, root, 'always')
    return null
  }
  if (!keepsDraft) releaseDraftWrites(transport, store, root, 'drop')
  // The record is written: from here on this is a success, whatever follows.
  store.setState({ saving: false })
  useWorkspaceStore.getState().bumpDataVersion()
  const told = mode === 'edit' ? '已更新记录' : '已保存记录'
  if (workspace !== store.getState().workspaceEpoch) {
    // The editor already shows another workspace; leave it alone.
    notify.success(told)
    return saved
  }
  resetEditor(store)
  if (mode === 'add-for-date') useNavStore.getState().setPageParam('calendarFocusDate', saved?.date ?? record.date)
  notify.success(told)
  if (mode !== 'new-today') void loadDraft(transport, store, root)
  return saved
}
