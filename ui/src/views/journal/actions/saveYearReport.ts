import { commandsOf, type YearlySummary } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { runMutation } from '@/stores/mutation'

/**
 * Saves the year's summary as edited. Answers the stored summary, 'failed' (its toast
 * was shown; the editor keeps its text) or 'late' (the workspace changed meanwhile:
 * nothing to show or keep).
 */
export async function saveYearReport(transport: Transport, root: string, year: string, body: string): Promise<YearlySummary | 'failed' | 'late'> {
  const r = await runMutation(transport, () => commandsOf(transport).save_yearly_insight({ root, year, body }), {
    errorPrefix: '保存失败：',
    success: '年度总结已保存',
    bump: false,
  })
  if (r.ok) return r.value
  return r.late ? 'late' : 'failed'
}
