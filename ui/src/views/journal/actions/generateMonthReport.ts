import { commands, type ReportInsight, type WeekRecap } from '@/lib/commands'
import { errorText, workspaceLeft } from '@/lib/ipc'
import { notify } from '@/lib/notify'
import { monthRunFailure, monthRunToast } from '@/views/journal/reports'

export type MonthRunProgress = {
  /** The month's new insight, once it was written and read back. */
  onMonth: (insight: ReportInsight) => void
  onWeekStart: (weekStart: string) => void
  /** A week's run ended; its new insight when it was written and read back. */
  onWeekEnd: (weekStart: string, insight: ReportInsight | null) => void
}

/**
 * Has the AI write the month's report and then each week's with records, one after
 * another, and says in one toast how many went through. Never removes a report
 * first: a failed run leaves the stored one, and a run that left nothing readable
 * counts as failed.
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
    if (insight) {
      monthDone = true
      progress.onMonth(insight)
    }
  } catch (e) {
    // counted as a failed step
    failures.push(`月度总结生成失败: ${errorText(e)}`)
  }
  let done = 0
  let failed = 0
  for (const week of weeks) {
    if (left()) return
    progress.onWeekStart(week.weekStart)
    let insight: ReportInsight | null = null
    try {
      await commands.ai_generate_report({ root, kind: 'weekly', period: week.weekStart })
      insight = await commands.read_weekly_insight({ root, period: week.weekStart })
    } catch (e) {
      // counted below
      failures.push(`${week.weekStart} 周回顾生成失败: ${errorText(e)}`)
    }
    if (insight) done++
    else failed++
    progress.onWeekEnd(week.weekStart, insight)
  }
  if (left()) return
  const toast = monthRunToast(monthDone, done, failed, weeks.length)
  if (toast.kind === 'success') notify.success(toast.text)
  else notify[toast.kind](toast.text, monthRunFailure(toast.text, failures))
}
