import { commandsOf, type YearlyStat, type YearlySummary } from '@/lib/commands'
import { LATE_REPLY, type Transport } from '@/lib/ipc'
import { failureOf, notify } from '@/lib/notify'
import { runFailure } from '@/views/journal/reports'
import { readMonthlyInsights, type Insights } from './reportReads'

/**
 * How a year run ended: the summary as read back (null when none is readable) and
 * the months' insights read again (null without a statistic); or the core's reason
 * for refusing it; or `late` when the workspace was closed meanwhile (nothing told).
 */
export type YearRunOutcome =
  | { ok: true; summary: YearlySummary | null; insights: Insights | null }
  | { ok: false; late?: undefined; reason: string }
  | { ok: false; late: true; reason: string }

const FAILED = '年度总结生成失败'

/**
 * Has the AI write the year's summary, then reads it and the months' insights of
 * `stat` again. Only a refusal of the run fails it: a re-read that finds no summary,
 * or is itself refused, reads as null, and the stored summary (edited or not) stays.
 */
export async function generateYearReport(transport: Transport, root: string, year: string, stat: YearlyStat | null): Promise<YearRunOutcome> {
  const core = commandsOf(transport)
  const left = transport.workspaceLeft()
  const late = { ok: false, late: true, reason: LATE_REPLY } as const
  try {
    await core.ai_generate_report({ root, kind: 'yearly', period: year })
  } catch (e) {
    if (left()) return late
    const failed = failureOf(e)
    notify.error(FAILED, { ...runFailure(FAILED, [failed]), cause: e })
    return { ok: false, reason: failed.text }
  }
  const summary = await core.read_yearly_summary({ root, year }).catch(() => null)
  const insights = stat ? await readMonthlyInsights(transport, root, year, stat, () => !left()) : null
  if (left()) return late
  notify.success('年度总结已生成')
  return { ok: true, summary, insights: insights?.ok ? insights.value : null }
}
