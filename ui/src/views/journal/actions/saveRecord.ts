import { localDate } from '@/lib/dates'
import { confirmAction } from '@/stores/confirmStore'
import { draftMode, type DraftStore } from '@/stores/draftStore'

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
 * Saves the editor's record (its failure toast is the draft store's); true when a record
 * for another date was saved, so the editor leaves that mode. A date more than a year away
 * from today is asked about first: the date field moves on between its parts, so a slip
 * of the keys easily makes a year such as 0015.
 */
export async function saveRecord(store: DraftStore, root: string, today: string = localDate()): Promise<boolean> {
  const s = store.getState()
  const wasAddForDate = draftMode(s) === 'add-for-date'
  const date = wasAddForDate ? (s.newRecordDate ?? '') : ''
  if (wasAddForDate && moreThanAYearAway(date, today)) {
    const yes = await confirmAction(
      `记录日期是 ${date}，离今天超过一年。确定保存到这一天吗？\n如果日期填错了，请取消，在上方的日期栏改正后再保存。`,
    )
    if (!yes) return false
  }
  const saved = await store.getState().save(root)
  return saved !== null && wasAddForDate
}
