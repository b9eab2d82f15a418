// Each goal action on its failure path: the toast names what failed, nothing is
// fetched again and the page's store is as it was before the action.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { captureToasts } from '@/test/toasts'
import { mockCore, testTransport } from '@/test/mockCore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { useGoalsStore } from '@/views/goals/goalsStore'
import { applyTopicsToGoals } from './applyTopicsToGoals'
import { createGoal } from './createGoal'
import { createSuggestedGoal } from './createSuggestedGoal'
import { createSuggestedTopic } from './createSuggestedTopic'
import { linkTopic } from './linkTopic'
import { renameGoal } from './renameGoal'
import { setGoalProgress } from './setGoalProgress'
import { unlinkTopic } from './unlinkTopic'

// The test's own transport, which mockCore answers.
const T = testTransport

const ROOT = '/w'
const refuse = () => {
  throw '磁盘已满'
}

beforeEach(() => {
  useWorkspaceStore.setState({ root: ROOT, dataVersion: 0 })
  useGoalsStore.setState({ chosen: 'g_a', renaming: 'g_a', creating: false })
})
afterEach(() => {
  vi.restoreAllMocks()
  useGoalsStore.getState().reset()
})

describe('goal actions when the core refuses', () => {
  it.each([
    ['linkTopic', 'link_topic_to_goal', () => linkTopic(T, ROOT, 't_y', 'A'), '归入失败: 磁盘已满'],
    ['unlinkTopic', 'unlink_topic_from_goal', () => unlinkTopic(T, ROOT, 't_y'), '移除失败: 磁盘已满'],
    ['createGoal', 'create_goal', () => createGoal(T, ROOT, 'N'), '创建失败: 磁盘已满'],
    ['setGoalProgress', 'update_goal_progress', () => setGoalProgress(T, ROOT, 'A', 55), '进度更新失败: 磁盘已满'],
    ['createSuggestedTopic', 'create_topic', () => createSuggestedTopic(T, ROOT, { name: 'T', reason: '', records: ['a.md'] }), '创建失败: 磁盘已满'],
    ['createSuggestedGoal', 'create_goal', () => createSuggestedGoal(T, ROOT, { name: 'N', reason: '', suggestedTopics: ['y'] }, undefined), '创建失败: 磁盘已满'],
  ])('%s shows one error toast and changes nothing', async (_name, command, run, text) => {
    const core = mockCore({ [command]: refuse })
    const toasts = captureToasts()
    const before = useGoalsStore.getState()
    await run()
    expect(toasts).toEqual([{ kind: 'error', text }])
    expect(core.names()).toEqual([command])
    expect(useWorkspaceStore.getState().dataVersion).toBe(0)
    const after = useGoalsStore.getState()
    expect({ chosen: after.chosen, renaming: after.renaming, creating: after.creating }).toEqual({
      chosen: before.chosen,
      renaming: before.renaming,
      creating: before.creating,
    })
  })

  it('renameGoal shows 重命名失败 and rejects with the core text for the panel; the suggestions answer false', async () => {
    mockCore({ rename_goal: () => Promise.reject('目标已存在'), create_goal: refuse, create_topic: refuse })
    const toasts = captureToasts()
    await expect(renameGoal(T, ROOT, 'A', 'B')).rejects.toBe('目标已存在')
    expect(toasts[0]).toEqual({ kind: 'error', text: '重命名失败: 目标已存在' })
    expect(useWorkspaceStore.getState().dataVersion).toBe(0)
    expect(await createSuggestedGoal(T, ROOT, { name: 'N', reason: '' }, undefined)).toBe(false)
    expect(await createSuggestedTopic(T, ROOT, { name: 'T', reason: '', records: [] })).toBe(false)
  })

  it('createGoal keeps the form busy while the call runs and frees it after a failure', async () => {
    let fail!: (e: string) => void
    mockCore({ create_goal: () => new Promise((_, reject) => (fail = reject)) })
    captureToasts()
    const running = createGoal(T, ROOT, 'N')
    expect(useGoalsStore.getState().creating).toBe(true)
    await vi.waitFor(() => expect(fail).toBeDefined())
    fail('坏名字')
    await running
    expect(useGoalsStore.getState().creating).toBe(false)
  })
})

describe('applyTopicsToGoals', () => {
  const topic = (nodeId: string, name: string) => ({ nodeId, name, recordCount: 1, weight: 1 })
  const board = { goals: [{ nodeId: 'g_a', name: 'A', progress: 0, topics: [topic('t_x', 'x')] }], unassigned: [topic('t_y', 'y'), topic('t_z', 'z')] }
  const tick = (topicName: string, goalName: string) => ({ topicName, goalName, confidence: 0.9, reason: '' })
  const ticked = [tick('y', 'A'), tick('z', 'B'), tick('gone', 'A'), tick('x', '')]

  it.each([
    ['every link refused: each told, nothing fetched again', () => refuse(), 0, ['归入「A」失败: 磁盘已满', '归入「B」失败: 磁盘已满'], []],
    [
      'one of two refused: the one filed is fetched once',
      (a: Record<string, unknown>) => (a.goalName === 'B' ? refuse() : null),
      1,
      ['归入「B」失败: 磁盘已满'],
      ['已将 1 个主题归入目标'],
    ],
  ])('%s', async (_name, link, bumps, errors, successes) => {
    const core = mockCore({ link_topic_to_goal: link })
    const toasts = captureToasts()
    await applyTopicsToGoals(T, ROOT, ticked, board)
    // Only the ticked topics the board knows, with a goal, are sent.
    expect(core.callsOf('link_topic_to_goal')).toEqual([
      { root: ROOT, topicNodeId: 't_y', goalName: 'A' },
      { root: ROOT, topicNodeId: 't_z', goalName: 'B' },
    ])
    expect(useWorkspaceStore.getState().dataVersion).toBe(bumps)
    expect(toasts.filter((t) => t.kind === 'error').map((t) => t.text)).toEqual(errors)
    expect(toasts.filter((t) => t.kind === 'success').map((t) => t.text)).toEqual(successes)
  })
})
