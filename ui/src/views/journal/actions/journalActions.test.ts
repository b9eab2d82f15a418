// The journal's actions on their failure path: the core's refusal is shown once,
// nothing is fetched again, and the editor's record (or the report) is as it was.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { resetDraftStoreForTests, useDraftStore } from '@/stores/draftStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { localDate } from '@/lib/dates'
import { confirming } from '@/test/confirm'
import { mockCore } from '@/test/mockCore'
import { captureToasts } from '@/test/toasts'
import { createMissingGoal } from './createMissingGoal'
import { deleteRecord } from './deleteRecord'
import { generateYearReport } from './generateYearReport'
import { saveRecord } from './saveRecord'
import { saveYearReport } from './saveYearReport'

const ROOT = '/w'
const refuse = () => Promise.reject('磁盘已满')

const editorFields = () => {
  const { draft, title, goal, topics, editTargetFilename, newRecordDate, newRecordTime, saving } = useDraftStore.getState()
  return { draft, title, goal, topics, editTargetFilename, newRecordDate, newRecordTime, saving }
}

beforeEach(() => {
  useWorkspaceStore.setState({ root: ROOT, dataVersion: 0 })
  resetDraftStoreForTests()
})
afterEach(() => vi.restoreAllMocks())

describe('journal actions when the core refuses', () => {
  it.each([
    [
      'saveRecord (a record for another date)',
      'save_record',
      () => {
        // A few days back: a date more than a year away would be asked about first.
        useDraftStore.getState().startAddForDate(ROOT, localDate(new Date(Date.now() - 3 * 86_400_000)))
        useDraftStore.getState().setDraft(ROOT, '补记：写完第二章')
      },
      async () => expect(await saveRecord(ROOT)).toBe(false),
      '保存失败: 磁盘已满',
    ],
    [
      'deleteRecord',
      'delete_record',
      () => useDraftStore.setState({ editTargetFilename: '2026-03-01-a.md', draft: '旧记录', editDate: '2026-03-01' }),
      async () => expect(await confirming(() => deleteRecord(ROOT))).toBe(false),
      '删除失败: 磁盘已满',
    ],
    ['createMissingGoal', 'create_goal', () => {}, () => createMissingGoal(ROOT, '论文'), '创建目标失败: 磁盘已满'],
    [
      'saveYearReport',
      'save_yearly_insight',
      () => {},
      async () => expect(await saveYearReport(ROOT, '2026', '# 2026')).toBe('failed'),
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

  it('generateYearReport fails only on a refused run; a re-read finding nothing, or refused, reads as null', async () => {
    const after = vi.fn(async () => {})
    const toasts = captureToasts()
    mockCore({ ai_generate_report: refuse })
    expect(await generateYearReport(ROOT, '2026', after)).toBeUndefined()
    expect(after).not.toHaveBeenCalled()
    for (const reread of [() => null, refuse]) {
      mockCore({ ai_generate_report: () => null, read_yearly_summary: reread })
      expect(await generateYearReport(ROOT, '2026', after)).toBeNull()
    }
    expect(after.mock.calls).toEqual([[null], [null]])
    expect(toasts).toEqual([
      { kind: 'error', text: '年度总结生成失败' },
      { kind: 'success', text: '年度总结已生成' },
      { kind: 'success', text: '年度总结已生成' },
    ])
  })
})
