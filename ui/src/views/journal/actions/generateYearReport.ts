import { commands, type YearlySummary } from '@/lib/commands'
import { workspaceLeft } from '@/lib/ipc'
import { notify } from '@/lib/notify'

/**
 * Has the AI write the year's summary and answers it as read back, or null when the
 * run failed or left nothing readable (the stored summary, edited or not, stays).
 * `after` runs before the success toast (the view reads the months' insights again).
 */
export async function generateYearReport(
  root: string,
  year: string,
  after: (summary: YearlySummary) => Promise<void>,
): Promise<YearlySummary | null> {
  const left = workspaceLeft()
  try {
    await commands.ai_generate_report({ root, kind: 'yearly', period: year })
    const fresh = await commands.read_yearly_summary({ root, year }).catch(() => null)
    if (!fresh) throw new Error('no summary after generation')
    await after(fresh)
    if (left()) return null
    notify.success('年度总结已生成')
    return fresh
  } catch {
    if (left()) return null
    notify.error('年度总结生成失败')
    return null
  }
}
