import { commandsOf, type ReportInsight, type WeekRecap } from '@/lib/commands'
import { LATE_REPLY, type Transport } from '@/lib/ipc'
import { failureOf, notify, type Failure } from '@/lib/notify'
import { runFailure, monthRunToast } from '@/views/journal/reports'

export type MonthRunProgress = {
  /** The month's insight as read back after it was written (null: none readable). */
  onMonth: (insight: ReportInsight | null) => void
  onWeekStart: (weekStart: string) => void
  /** A week's run ended: its insight as read back (null: none readable), or undefined when a call was refused. */
  onWeekEnd: (weekStart: string, insight: ReportInsight | null | undefined) => void
}

/**
 * How a month run ended. `ok` when every step went through; otherwise the failed
 * steps (each led by the run's step) with the first one's text as the reason, or `late` when
 * the workspace was closed during the run (nothing was told).
 */
export type MonthRunOutcome =
  | { ok: true; done: number; total: number }
  | { ok: false; late?: undefined; reason: string; failures: Failure[]; monthDone: boolean; done: number; failed: number; total: number }
  | { ok: false; late: true; reason: string }

/**
 * Has the AI write the month's report and then each week's with records, one after
 * another, and says in one toast how many went through. Never removes a report
 * first: a failed run leaves the stored one. A step fails only when one of its
 * calls is refused; a re-read that finds no report is shown as such (null).
 */
export async function generateMonthReport(
  transport: Transport,
  root: string,
  period: string,
  weeks: readonly WeekRecap[],
  progress: MonthRunProgress,
): Promise<MonthRunOutcome> {
  const core = commandsOf(transport)
  // A run whose workspace was closed stops and tells nothing.
  const left = transport.workspaceLeft()
  const late = { ok: false, late: true, reason: LATE_REPLY } as const
  const failures: Failure[] = []
  let monthDone = false
  try {
    await core.ai_generate_report({ root, kind: 'monthly', period })
    const insight = await core.read_monthly_insight({ root, period })
    monthDone = true
    progress.onMonth(insight)
  } catch (e) {
    failures.push(failureOf(e, '月度总结生成失败'))
  }
  let done = 0
  let failed = 0
  for (const week of weeks) {
    if (left()) return late
    progress.onWeekStart(week.weekStart)
    let insight: ReportInsight | null | undefined
    try {
      await core.ai_generate_report({ root, kind: 'weekly', period: week.weekStart })
      insight = await core.read_weekly_insight({ root, period: week.weekStart })
      done++
    } catch (e) {
      failed++
      failures.push(failureOf(e, `${week.weekStart} 周回顾生成失败`))
    }
    progress.onWeekEnd(week.weekStart, insight)
  }
  if (left()) return late
  const total = weeks.length
  const toast = monthRunToast(monthDone, done, failed, total)
  if (toast.kind === 'success') {
    notify.success(toast.text)
    return { ok: true, done, total }
  }
  notify[toast.kind](toast.text, runFailure(toast.text, failures))
  return { ok: false, reason: failures[0]?.text ?? toast.text, failures, monthDone, done, failed, total }
}
