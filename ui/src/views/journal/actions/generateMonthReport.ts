import { commands, type ReportInsight, type WeekRecap } from '@/lib/commands'
import { errorText, workspaceLeft } from '@/lib/ipc'
import { notify } from '@/lib/notify'
import { monthRunFailure, monthRunToast } from '@/views/journal/reports'

export type MonthRunProgress = {
  /** The month's insight as read back after it was written (null: none readable). */
  onMonth: (insight: ReportInsight | null) => void
  onWeekStart: (weekStart: string) => void
  /** A week's run ended: its insight as read back (null: none readable), or undefined when a call was refused. */
  onWeekEnd: (weekStart: string, insight: ReportInsight | null | undefined) => void
}

/**
 * Has the AI write the month's report and then each week's with records, one after
 * another, and says in one toast how many went through. Never removes a report
 * first: a failed run leaves the stored one. A step fails only when one of its
 * calls is refused; a re-read that finds no report is shown as such (null).
 */
export async function generateMonthReport(root: string, period: string, weeks: WeekRecap[], progress: MonthRunProgress) {
  // A run whose workspace was closed stops and tells nothing.
  const left = workspaceLeft()
  // The failed steps' whole texts, "step: error", for the closing toast.
  const failures: string[] = []
  let monthDone = false
  try {
    await commands.ai_generate_report({ root, kind: 'monthly', period })
    const insight = await commands.read_monthly_insight({ root, period })
    monthDone = true
    progress.onMonth(insight)
  } catch (e) {
    // counted as a failed step
    failures.push(`月度总结生成失败: ${errorText(e)}`)
  }
  let done = 0
  let failed = 0
  for (const week of weeks) {
    if (left()) return
    progress.onWeekStart(week.weekStart)
    let insight: ReportInsight | null | undefined
    try {
      await commands.ai_generate_report({ root, kind: 'weekly', period: week.weekStart })
      insight = await commands.read_weekly_insight({ root, period: week.weekStart })
      done++
    } catch (e) {
      failed++
      failures.push(`${week.weekStart} 周回顾生成失败: ${errorText(e)}`)
    }
    progress.onWeekEnd(week.weekStart, insight)
  }
  if (left()) return
  const toast = monthRunToast(monthDone, done, failed, weeks.length)
  if (toast.kind === 'success') notify.success(toast.text)
  else notify[toast.kind](toast.text, monthRunFailure(toast.text, failures))
}
