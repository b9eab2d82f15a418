// The board's single-step actions on their failure path: the core's refusal is
// shown once, nothing is fetched again and the page's store is as it was.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { confirming } from '@/test/confirm'
import { mockCore, testTransport } from '@/test/mockCore'
import { answerConfirm, useConfirmStore } from '@/stores/confirmStore'
import { captureToasts } from '@/test/toasts'
import { useBoardStore } from '@/views/board/boardStore'
import { cleanEmptyTopics } from './cleanEmptyTopics'
import { createTopicFromForm } from './createTopic'
import { deleteTopic } from './deleteTopic'
import { linkRecord } from './linkRecord'
import { renameTopic } from './renameTopic'
import { saveTopicDrafts } from './saveTopicDrafts'
import { unlinkRecord } from './unlinkRecord'
import { unlinkRecords } from './unlinkRecords'

// The test's own transport, which mockCore answers.
const T = testTransport

const ROOT = '/w'
const EMPTY = { nodeId: 't_E', name: 'E', records: [] }

const boardFields = () => {
  const { search, range, batch, selection, pins, renaming, cleaning, creating } = useBoardStore.getState()
  return { search, range, batch, selection, pins, renaming, cleaning, creating }
}

beforeEach(() => {
  useWorkspaceStore.setState({ root: ROOT, dataVersion: 0 })
  useBoardStore.setState({ batch: true, selection: { r1: true }, renaming: 't_A', search: 'x' })
})
afterEach(() => {
  vi.restoreAllMocks()
  useBoardStore.getState().reset()
})

describe('board actions when the core refuses', () => {
  it.each([
    ['linkRecord', ['update_edge'], () => linkRecord(T, ROOT, 'r1', 't_A'), '关联失败: 磁盘已满'],
    ['unlinkRecord', ['get_graph'], () => unlinkRecord(T, ROOT, 'r1', 't_A'), '移除关联失败: 磁盘已满'],
    ['createTopicFromForm', ['create_topic'], () => createTopicFromForm(T, ROOT, 'N'), '创建失败: 磁盘已满'],
    ['deleteTopic', ['delete_topic'], () => confirming(() => deleteTopic(T, ROOT, { nodeId: 't_E', name: 'E', recordCount: 0 })), '删除失败: 磁盘已满'],
    ['cleanEmptyTopics', ['delete_empty_topics'], () => confirming(() => cleanEmptyTopics(T, ROOT, [EMPTY])), '清理失败: 磁盘已满'],
  ])('%s shows one error toast and changes nothing', async (_name, commands, run, text) => {
    const refuse = () => Promise.reject('磁盘已满')
    const core = mockCore(Object.fromEntries(commands.map((c) => [c, refuse])))
    const toasts = captureToasts()
    const before = boardFields()
    await run()
    expect(toasts).toEqual([{ kind: 'error', text }])
    expect(core.names()).toEqual(commands)
    expect(useWorkspaceStore.getState().dataVersion).toBe(0)
    expect(boardFields()).toEqual(before)
  })

  it('unlinkRecords shows one error toast, and the board reads again what a batch may have changed', async () => {
    const core = mockCore({ get_graph: () => Promise.reject('磁盘已满') })
    const toasts = captureToasts()
    await unlinkRecords(T, ROOT, ['r1'], 't_A')
    expect(toasts).toEqual([{ kind: 'error', text: '批量移除失败: 磁盘已满' }])
    expect(core.names()).toEqual(['get_graph'])
  })

  it('deleteTopic asks first, naming the topic, and a no sends nothing', async () => {
    const core = mockCore({})
    const deleting = deleteTopic(T, ROOT, { nodeId: 't_E', name: 'E', recordCount: 0 })
    await vi.waitFor(() => expect(useConfirmStore.getState().question).not.toBeNull())
    expect(useConfirmStore.getState().question?.text.split('\n')[0]).toBe('确定删除空主题「E」？此操作不可撤销。')
    answerConfirm(false)
    await deleting
    expect(core.calls).toEqual([])
  })

  it('saveTopicDrafts names the draft whose record could not be saved', async () => {
    mockCore({ save_record: () => Promise.reject('磁盘已满') })
    const toasts = captureToasts()
    await saveTopicDrafts(T, ROOT, '相图', [{ title: '算相图', content: '完成', date: '2025-03-03', confidence: 1, rationale: '' }])
    expect(toasts).toEqual([{ kind: 'error', text: '保存「算相图」失败: 磁盘已满' }])
  })

  it('renameTopic shows 重命名失败 and rejects with the core text for the rename panel; it changes nothing', async () => {
    const core = mockCore({ rename_topic: () => Promise.reject('磁盘已满') })
    const toasts = captureToasts()
    const before = boardFields()
    await expect(renameTopic(T, ROOT, 'A', 'B')).rejects.toBe('磁盘已满')
    expect(toasts).toEqual([{ kind: 'error', text: '重命名失败: 磁盘已满' }])
    expect(core.names()).toEqual(['rename_topic'])
    expect(useWorkspaceStore.getState().dataVersion).toBe(0)
    expect(boardFields()).toEqual(before)
  })
})
