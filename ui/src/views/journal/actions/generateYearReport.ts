import { commands, type YearlySummary } from '@/lib/commands'
import { workspaceLeft } from '@/lib/ipc'
import { notify } from '@/lib/notify'

/**
 * Has the AI write the year's summary and answers it as read back (null when none
 * is readable), or undefined when the core refused the run (the stored summary,
 * edited or not, stays). Only a refusal fails the run: a re-read that finds no
 * summary, or is itself refused, reads as null. `after` runs before the success
 * toast (the view shows the summary read and reads the months' insights again).
 */
export async function generateYearReport(
  root: string,
  year: string,
  after: (summary: YearlySummary | null) => Promise<void>,
): Promise<YearlySummary | null | undefined> {
  const left = workspaceLeft()
  try {
    await commands.ai_generate_report({ root, kind: 'yearly', period: year })
    const fresh = await commands.read_yearly_summary({ root, year }).catch(() => null)
    await after(fresh)
    if (left()) return null
    notify.success('年度总结已生成')
    return fresh
  } catch {
    if (left()) return undefined
    notify.error('年度总结生成失败')
    return undefined
  }
}
