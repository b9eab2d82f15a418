// The journal's actions on their failure path: the core's refusal is shown once,
// nothing is fetched again, and the editor's record (or the report) is as it was.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { DraftStore } from '@/stores/draftStore'
import { newDraftStore } from '@/test/draftStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { localDate } from '@/lib/dates'
import { confirming } from '@/test/confirm'
import { mockCore, testTransport } from '@/test/mockCore'
import { captureToasts } from '@/test/toasts'
import { notify } from '@/lib/notify'
import type { YearlyStat } from '@/lib/commands'
import { createMissingGoal } from './createMissingGoal'
import { deleteRecord } from './deleteRecord'
import { generateMonthReport } from './generateMonthReport'
import { generateYearReport } from './generateYearReport'
import { readMonthlyInsights, readWeeklyRecaps } from './reportReads'
import { saveRecord } from './saveRecord'
import { saveYearReport } from './saveYearReport'
import { startAddForDate } from './startAddForDate'
import { typeDraft } from './typeDraft'

// The test's own transport, which mockCore answers.
const T = testTransport

const ROOT = '/w'
const refuse = () => Promise.reject('磁盘已满')
const yearStat: YearlyStat = {
  period: '2026',
  daysRecorded: 2,
  totalEntries: 3,
  avgRatings: [],
  monthly: [{ month: 3, entries: 3, pattern: '' }],
  pattern: '',
  recordTitles: [],
}

let useDraftStore: DraftStore

const editorFields = () => {
  const { draft, title, goal, topics, editTargetFilename, newRecordDate, newRecordTime, saving } = useDraftStore.getState()
  return { draft, title, goal, topics, editTargetFilename, newRecordDate, newRecordTime, saving }
}

beforeEach(() => {
  useWorkspaceStore.setState({ root: ROOT, dataVersion: 0 })
  useDraftStore = newDraftStore()
})
afterEach(() => vi.restoreAllMocks())

describe('journal actions when the core refuses', () => {
  it.each([
    [
      'saveRecord (a record for another date)',
      'save_record',
      () => {
        // A few days back: a date more than a year away would be asked about first.
        startAddForDate(useDraftStore, localDate(new Date(Date.now() - 3 * 86_400_000)))
        typeDraft(T, useDraftStore, ROOT, '补记：写完第二章')
      },
      async () => expect(await saveRecord(T, useDraftStore, ROOT)).toBe(false),
      '保存失败: 磁盘已满',
    ],
    [
      'deleteRecord',
      'delete_record',
      () => useDraftStore.setState({ editTargetFilename: '2026-03-01-a.md', draft: '旧记录', editDate: '2026-03-01' }),
      async () => expect(await confirming(() => deleteRecord(T, useDraftStore, ROOT))).toBe(false),
      '删除失败: 磁盘已满',
    ],
    ['createMissingGoal', 'create_goal', () => {}, () => createMissingGoal(T, ROOT, '论文'), '创建目标失败: 磁盘已满'],
    [
      'saveYearReport',
      'save_yearly_insight',
      () => {},
      async () => expect(await saveYearReport(T, ROOT, '2026', '# 2026')).toBe('failed'),
      '保存失败：磁盘已满',
    ],
  ])('%s shows one error toast and changes nothing', async (_name, command, arrange, run, text) => {
    const core = mockCore({ [command]: refuse })
    arrange()
    const toasts = captureToasts()
    const before = editorFields()
    await run()
    expect(toasts).toEqual([{ kind: 'error', text }])
    expect(core.names()).toEqual([command])
    expect(useWorkspaceStore.getState().dataVersion).toBe(0)
    expect(editorFields()).toEqual(before)
  })

  it('generateYearReport fails only on a refused run, with the core\'s reason; a re-read finding nothing, or refused, reads as null', async () => {
    const error = vi.spyOn(notify, 'error').mockReturnValue(0)
    const success = vi.spyOn(notify, 'success').mockReturnValue(0)
    const refused = mockCore({ ai_generate_report: refuse })
    expect(await generateYearReport(T, ROOT, '2026', yearStat)).toEqual({ ok: false, reason: '磁盘已满' })
    expect(refused.names()).toEqual(['ai_generate_report'])
    expect(error).toHaveBeenCalledTimes(1)
    const [text, options] = error.mock.calls[0]
    expect(text).toBe('年度总结生成失败')
    expect(options).toMatchObject({ description: '磁盘已满。请处理后重新生成。', copyValue: '年度总结生成失败\n磁盘已满' })
    for (const reread of [() => null, refuse]) {
      const c = mockCore({ ai_generate_report: () => null, read_yearly_summary: reread, read_monthly_insight: reread })
      expect(await generateYearReport(T, ROOT, '2026', yearStat)).toEqual({ ok: true, summary: null, insights: { '2026-03': null } })
      // The run, then the summary and each month read again, in this order.
      expect(c.names()).toEqual(['ai_generate_report', 'read_yearly_summary', 'read_monthly_insight'])
    }
    expect(success.mock.calls.map(([t]) => t)).toEqual(['年度总结已生成', '年度总结已生成'])
    expect(error).toHaveBeenCalledTimes(1)
  })
})

describe('the month run when the core refuses', () => {
  const week = (weekStart: string) => ({ weekStart, weekEnd: weekStart, isoPeriod: '', recordedDays: [weekStart], totalEntries: 1, pattern: '' })
  const none = { onMonth: () => {}, onWeekStart: () => {}, onWeekEnd: () => {} }

  it.each([
    [
      'the month step refused, the weeks written',
      { ai_generate_report: (a: Record<string, unknown>) => (a.kind === 'monthly' ? refuse() : null) },
      { monthDone: false, done: 1, failed: 0, reason: '月度总结生成失败: 磁盘已满' },
      '月度失败，周回顾 1/1 成功',
    ],
    [
      'a week\'s re-read refused',
      { read_weekly_insight: refuse },
      { monthDone: true, done: 0, failed: 1, reason: '2025-03-03 周回顾生成失败: 磁盘已满' },
      '月度已生成，周回顾 0/1 成功，1 份失败',
    ],
    [
      'every step refused',
      { ai_generate_report: refuse },
      { monthDone: false, done: 0, failed: 1, reason: '月度总结生成失败: 磁盘已满' },
      '生成失败：月度与各周回顾均未成功',
    ],
  ])('%s: the outcome and the closing toast carry the reason', async (_name, handlers, outcome, text) => {
    mockCore({ ai_generate_report: () => null, read_monthly_insight: () => null, read_weekly_insight: () => null, ...handlers })
    const toasts: { text: unknown; description: unknown }[] = []
    for (const kind of ['error', 'warning', 'success'] as const) {
      vi.spyOn(notify, kind).mockImplementation((t, o) => {
        toasts.push({ text: t, description: o?.description })
        return 0
      })
    }
    const r = await generateMonthReport(T, ROOT, '2025-03', [week('2025-03-03')], none)
    expect(r).toMatchObject({ ok: false, total: 1, ...outcome })
    expect(toasts).toEqual([{ text, description: `${outcome.reason}。请处理后重新生成。` }])
  })

  it('a run with every step through is ok and says so', async () => {
    mockCore({ ai_generate_report: () => null, read_monthly_insight: () => null, read_weekly_insight: () => null })
    const toasts = captureToasts()
    expect(await generateMonthReport(T, ROOT, '2025-03', [week('2025-03-03')], none)).toEqual({ ok: true, done: 1, total: 1 })
    expect(toasts).toEqual([{ kind: 'success', text: '本月总结已生成，1/1 周回顾已生成' }])
  })
})

describe('the report views\' read chains', () => {
  const recap = (weekStart: string) => ({ weekStart, weekEnd: weekStart, isoPeriod: '', recordedDays: [], totalEntries: 0, pattern: '' })

  it('a refused recap list is the reason and shows no list; a refused week\'s insight reads as none', async () => {
    const onList = vi.fn()
    mockCore({ get_month_weekly_recaps: refuse })
    expect(await readWeeklyRecaps(T, ROOT, 2025, 3, () => true, onList)).toEqual({ ok: false, reason: '磁盘已满' })
    expect(onList).not.toHaveBeenCalled()

    const list = [recap('2025-03-03'), recap('2025-03-10')]
    const c = mockCore({ get_month_weekly_recaps: () => list, read_weekly_insight: (a) => (a.period === '2025-03-03' ? refuse() : null) })
    expect(await readWeeklyRecaps(T, ROOT, 2025, 3, () => true, onList)).toEqual({
      ok: true,
      value: { list, insights: { '2025-03-03': null, '2025-03-10': null } },
    })
    expect(onList).toHaveBeenCalledWith(list)
    expect(c.names()).toEqual(['get_month_weekly_recaps', 'read_weekly_insight', 'read_weekly_insight'])
  })

  it('stops reading once the view has moved on', async () => {
    let live = true
    const c = mockCore({ read_monthly_insight: () => ((live = false), null) })
    const r = await readMonthlyInsights(T, ROOT, '2026', { ...yearStat, monthly: [yearStat.monthly[0], { month: 4, entries: 1, pattern: '' }] }, () => live)
    expect(r.ok).toBe(false)
    expect(c.names()).toEqual(['read_monthly_insight'])
  })
})
