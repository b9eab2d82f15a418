// The report views' read chains: a month's weekly recaps with each week's insight,
// and a year's monthly insights, each read one after another. A chain stops as soon
// as `live` turns false (the view moved on); what it answers then is not shown.
import { commandsOf, type ReportInsight, type WeekRecap, type YearlyStat } from '@/lib/commands'
import { monthKey } from '@/lib/dates'
import { errorText, type Transport } from '@/lib/ipc'

export type Insights = Record<string, ReportInsight | null>

/** A read chain's outcome: the reads, or why they could not be made. */
export type ReadOutcome<T> = { ok: true; value: T } | { ok: false; reason: string }

const STOPPED = 'the view moved on'

/**
 * The month's weekly recaps, handed to `onList` as soon as they are read, then each
 * week's insight (a refused read counts as none). Fails only when the recaps are refused.
 */
export async function readWeeklyRecaps(
  transport: Transport,
  root: string,
  year: number,
  month: number,
  live: () => boolean,
  onList: (list: WeekRecap[]) => void,
): Promise<ReadOutcome<{ list: WeekRecap[]; insights: Insights }>> {
  const core = commandsOf(transport)
  let list: WeekRecap[]
  try {
    list = await core.get_month_weekly_recaps({ root, year, month })
  } catch (e) {
    return { ok: false, reason: errorText(e) }
  }
  if (!live()) return { ok: false, reason: STOPPED }
  onList(list)
  const insights: Insights = {}
  for (const r of list) {
    insights[r.weekStart] = await core.read_weekly_insight({ root, period: r.weekStart }).catch(() => null)
    if (!live()) return { ok: false, reason: STOPPED }
  }
  return { ok: true, value: { list, insights } }
}

/** The monthly insight of each month of the year's statistic, in its order (a refused read counts as none). */
export async function readMonthlyInsights(transport: Transport, root: string, year: string, stat: YearlyStat, live: () => boolean): Promise<ReadOutcome<Insights>> {
  const out: Insights = {}
  for (const m of stat.monthly) {
    const key = monthKey(Number(year), m.month)
    out[key] = await commandsOf(transport).read_monthly_insight({ root, period: key }).catch(() => null)
    if (!live()) return { ok: false, reason: STOPPED }
  }
  return { ok: true, value: out }
}
