// Every call belongs to the workspace that was open when it started: once that
// workspace is closed (or replaced, or opened again), the call's answer and its
// failure reach nobody — no toast, no data-version change, no panel text, no list.
import { act, fireEvent, render, renderHook, within } from '@/test/render'
import { toast } from 'sonner'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { RenamePanel } from '@/components/board/RenamePanel'
import { commandsOf, COMMAND_KEYS, type CommandName } from '@/lib/commands'
import { LATE_REPLY } from '@/lib/ipc'
import { useDraftStore } from '@/stores/draftStore'
import { useTodoStore } from '@/stores/todoStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { confirming } from '@/test/confirm'
import { flush, mockCore, type Handler, testTransport } from '@/test/mockCore'
import { todo } from '@/test/todos'
import { ClassifyPanel, RECORDS_TO_TOPICS, TOPICS_TO_GOALS } from '@/views/ai/ClassifyPanel'
import { DraftPanel } from '@/views/ai/DraftPanel'
import { useSuggestionList } from '@/views/ai/useSuggestionList'
import { applyRecordsToTopics } from '@/views/board/actions/applyRecordsToTopics'
import { cleanEmptyTopics } from '@/views/board/actions/cleanEmptyTopics'
import { createTopic } from '@/views/board/actions/createTopic'
import { deleteTopic } from '@/views/board/actions/deleteTopic'
import { linkRecord } from '@/views/board/actions/linkRecord'
import { linkRecords } from '@/views/board/actions/linkRecords'
import { renameTopic } from '@/views/board/actions/renameTopic'
import { saveTopicDrafts } from '@/views/board/actions/saveTopicDrafts'
import { unlinkRecord } from '@/views/board/actions/unlinkRecord'
import { moveToUnclassified, unlinkRecords } from '@/views/board/actions/unlinkRecords'
import { applyTopicsToGoals } from '@/views/goals/actions/applyTopicsToGoals'
import { createGoal } from '@/views/goals/actions/createGoal'
import { createSuggestedGoal } from '@/views/goals/actions/createSuggestedGoal'
import { createSuggestedTopic } from '@/views/goals/actions/createSuggestedTopic'
import { linkTopic } from '@/views/goals/actions/linkTopic'
import { renameGoal } from '@/views/goals/actions/renameGoal'
import { setGoalProgress } from '@/views/goals/actions/setGoalProgress'
import { unlinkTopic } from '@/views/goals/actions/unlinkTopic'
import { ExtractOverlay } from '@/views/graph/ExtractOverlay'
import { createMissingGoal } from '@/views/journal/actions/createMissingGoal'
import { deleteEditedRecord } from '@/views/journal/actions/deleteRecord'
import { writeDraftInOrder } from '@/views/journal/actions/draftWrites'
import { generateMonthReport } from '@/views/journal/actions/generateMonthReport'
import { generateYearReport } from '@/views/journal/actions/generateYearReport'
import { organizeRecord } from '@/views/journal/actions/organizeRecord'
import { resetEditor } from '@/views/journal/actions/resetEditor'
import { saveEditorRecord } from '@/views/journal/actions/saveRecord'
import { saveYearReport } from '@/views/journal/actions/saveYearReport'
import { addTodo } from '@/views/todo/actions/addTodo'
import { clearCompletedTodos } from '@/views/todo/actions/clearCompletedTodos'
import { removeTodo } from '@/views/todo/actions/removeTodo'
import { saveTodoEdit } from '@/views/todo/actions/saveTodoEdit'
import { toggleTodo } from '@/views/todo/actions/toggleTodo'

const W = '/w'
// The test's own transport, which mockCore answers.
const T = testTransport
const commands = commandsOf(T)
const topic = { nodeId: 't1', name: '相图', recordCount: 2, weight: 1 }
const board = { goals: [{ nodeId: 'g1', name: '博士论文', progress: 0, topics: [] }], unassigned: [topic] }
const edge = { id: 'e1', from: 'r1', to: 't1', weight: 1, source: 'user', confirmed: true }
const week = { weekStart: '2025-03-03', weekEnd: '2025-03-09', isoPeriod: '2025-W10', recordedDays: ['2025-03-03'], totalEntries: 2, pattern: '' }
const noProgress = { onMonth: () => {}, onWeekStart: () => {}, onWeekEnd: () => {} }

// What the core answers for the calls an action makes before the one held.
const answers: Record<string, Handler> = {
  get_graph: () => ({ nodes: [{ id: 't1', type: 'topic' }], edges: [edge] }),
  list_records_by_date: () => [],
  create_goal: () => ({ name: '材料计算' }),
  ai_generate_report: () => null,
  read_yearly_summary: () => null,
}

/** Holds every call of `cmd` until the test answers them, with an empty list or with a failure text. */
function holdCore(cmd: string) {
  const held: ((ok: boolean) => void)[] = []
  const core = mockCore({
    ...answers,
    [cmd]: () =>
      new Promise((resolve, reject) => {
        // An empty list: the answer that would show the "nothing found" texts.
        held.push((ok) => (ok ? resolve([]) : reject('AI 调用失败: complete_json failed after retry. raw_first=<sk-secret>')))
      }),
  })
  return { core, answer: (ok: boolean) => held.splice(0).forEach((settle) => settle(ok)) }
}

const toastCount = () => toast.getHistory().length

type Row = [string, string, () => Promise<unknown>]

// Each user action that asks the AI or changes workspace data, with the call it
// waits on when the workspace goes away.
const actions: Row[] = [
  // AI actions
  ['AI 推荐目标', 'ai_suggest_goals', () => askList(() => commands.ai_suggest_goals({ root: W }), '推荐目标失败: ')],
  ['AI 推荐主题', 'ai_recommend_topics', () => askList(() => commands.ai_recommend_topics({ root: W }), '推荐失败: ', '近 14 天无值得推荐的新主题')],
  ['提取关键主题', 'ai_extract_key_topics', () => askList(() => commands.ai_extract_key_topics({ root: W }), '提取失败: ', '暂无跨月关键主题可提取')],
  ['AI 推荐归目标', 'ai_classify_topics_to_goals', () => askPanel(<ClassifyPanel enabled variant={TOPICS_TO_GOALS} ask={() => commands.ai_classify_topics_to_goals({ root: W })} apply={async () => {}} />, 'AI 推荐归目标')],
  ['AI 推荐分类', 'ai_classify_uncategorized', () => askPanel(<ClassifyPanel enabled variant={RECORDS_TO_TOPICS} ask={() => commands.ai_classify_uncategorized({ root: W })} apply={async () => {}} />, 'AI 推荐分类')],
  ['AI 生成工作记录', 'ai_suggest_topic_records', () => askPanel(<DraftPanel topic={topic} enabled generate={(id) => commands.ai_suggest_topic_records({ root: W, topicNodeId: id })} save={async () => {}} />, 'AI 生成工作记录')],
  ['AI 重新生成名称', 'ai_suggest_topic_name', () => askPanel(<RenamePanel title="重命名主题" placeholder="" currentName="相图" onRename={async () => {}} onClose={() => {}} onSuggest={() => commands.ai_suggest_topic_name({ root: W, topicNodeId: 't1' })} />, 'AI 重新生成名称')],
  ['一键整理', 'ai_organize', () => {
    useDraftStore.setState({ draft: '今天完成了相图计算', title: '' })
    return organizeRecord(T, useDraftStore, W)
  }],
  ['生成本月总结', 'ai_generate_report', () => generateMonthReport(T, W, '2025-03', [week], noProgress)],
  ['生成年度总结', 'ai_generate_report', () => generateYearReport(T, W, '2025', null)],
  ['从文本抽取', 'extract_text_to_graph', () => askPanel(<ExtractOverlay onClose={() => {}} onExtracted={() => {}} />, '抽取', '一段工作文本')],
  // mutations: goals page
  ['创建目标', 'create_goal', () => createGoal(T, W, '材料计算')],
  ['重命名目标', 'rename_goal', () => renameGoal(T, W, '博士论文', '论文').catch(() => {})],
  ['目标进度', 'update_goal_progress', () => setGoalProgress(T, W, '博士论文', 50)],
  ['主题归入目标', 'link_topic_to_goal', () => linkTopic(T, W, 't1', '博士论文')],
  ['主题移到待分配', 'unlink_topic_from_goal', () => unlinkTopic(T, W, 't1')],
  ['创建推荐目标', 'create_goal', () => createSuggestedGoal(T, W, { name: '材料计算', reason: '', suggestedTopics: ['相图'] }, board)],
  ['创建推荐目标：关联主题', 'link_topic_to_goal', () => createSuggestedGoal(T, W, { name: '材料计算', reason: '', suggestedTopics: ['相图'] }, board)],
  ['创建推荐主题', 'create_topic', () => createSuggestedTopic(T, W, { name: '相图', reason: '', records: ['a.md'] })],
  ['应用归目标建议', 'link_topic_to_goal', () => applyTopicsToGoals(T, W, [{ topicName: '相图', goalName: '博士论文', confidence: 1, reason: '' }], board)],
  // mutations: topic board
  ['创建主题', 'create_topic', () => createTopic(T, W, '相图')],
  ['重命名主题', 'rename_topic', () => renameTopic(T, W, '相图', '相图计算').catch(() => {})],
  ['删除主题', 'delete_topic', () => confirming(() => deleteTopic(T, W, { nodeId: 't1', name: '相图', recordCount: 0 }))],
  ['清理空主题', 'delete_empty_topics', () => confirming(() => cleanEmptyTopics(T, W, [{ nodeId: 't1', name: '相图', records: [] }]))],
  ['记录归入主题', 'update_edge', () => linkRecord(T, W, 'r1', 't1')],
  ['批量归入主题', 'update_edge', () => linkRecords(T, W, ['r1', 'r2'], 't1')],
  ['记录移出主题', 'delete_edge', () => unlinkRecord(T, W, 'r1', 't1')],
  ['批量移出主题', 'delete_edge', () => unlinkRecords(T, W, ['r1'], 't1')],
  ['移到未分类', 'delete_edge', () => moveToUnclassified(T, W, ['r1'])],
  ['应用分类建议', 'link_records_to_topic', () => applyRecordsToTopics(T, W, [{ filename: 'a.md', topicName: '相图', confidence: 1, reason: '' }])],
  ['保存 AI 草稿为记录', 'save_record', () => saveTopicDrafts(T, W, '相图', [{ title: '算相图', content: '完成', date: '2025-03-03', confidence: 1, rationale: '' }])],
  // mutations: journal
  ['保存记录', 'save_record', () => {
    useDraftStore.setState({ draft: '改过的内容', editTargetFilename: 'a.md', editDate: '2025-03-03', editTime: '09:00', editTitle: 'a' })
    return saveEditorRecord(T, useDraftStore, W)
  }],
  ['删除记录', 'delete_record', () => {
    useDraftStore.setState({ editTargetFilename: 'a.md' })
    return deleteEditedRecord(T, useDraftStore, W)
  }],
  ['创建编辑器里的目标', 'create_goal', () => createMissingGoal(T, W, '材料计算')],
  ['保存年度总结', 'save_yearly_insight', () => saveYearReport(T, W, '2025', '# 2025')],
  // mutations: todos
  ['添加待办', 'add_todo', () => addTodo(T, W, '买菜')],
  ['勾选待办', 'toggle_todo', () => toggleTodo(T, W, todo({ id: 'a' }), () => {})],
  ['编辑待办', 'update_todo', () => saveTodoEdit(T, W, todo({ id: 'a', title: '写月报' }), { title: '写周报', content: '', contentOpen: false }, () => {})],
  ['删除待办', 'remove_todo', () => confirming(() => removeTodo(T, W, todo({ id: 'a' }), () => {}))],
  ['清空已完成', 'clear_completed_todos', () => confirming(() => clearCompletedTodos(T, W, () => {}))],
]

/** Asks a suggestion list (the goals page's AI row, the board's key-topic row) and answers what it then holds. */
async function askList(fetch: () => Promise<{ name: string }[]>, errorPrefix: string, empty?: string) {
  const { result } = renderHook(() => useSuggestionList(fetch, { errorPrefix, empty }))
  await result.current.ask()
  expect(result.current.list).toEqual([])
  expect(result.current.busy).toBe(false)
}

/** Clicks a panel's AI button (after typing `text` when given), then checks the panel says nothing. */
async function askPanel(panel: React.ReactElement, button: string, text?: string) {
  const { container, unmount } = render(panel)
  const view = within(container)
  if (text) fireEvent.change(container.querySelector('textarea')!, { target: { value: text } })
  const before = container.textContent
  fireEvent.click(view.getByRole('button', { name: button }))
  // Done once the button is usable again; by then the answer was handled.
  await vi.waitFor(() => expect(view.getByRole('button', { name: button })).toBeEnabled(), { timeout: 10_000 })
  await act(() => flush())
  expect(container.querySelector('[data-panel-failure]')).toBeNull()
  expect(container.textContent).toBe(before)
  unmount()
}

beforeEach(() => {
  useWorkspaceStore.setState({ ...useWorkspaceStore.getInitialState(), root: W })
  resetEditor(useDraftStore)
  useTodoStore.setState({ todos: [todo({ id: 'a', title: '写月报' }), todo({ id: 'b', done: true, order: 1 })] })
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

describe('an answer after its workspace was closed', () => {
  it.each(actions)('%s (%s): shows and changes nothing', async (_label, held, start) => {
    for (const ok of [true, false]) {
      for (const leave of ['close', 'reopen'] as const) {
        useWorkspaceStore.setState({ root: W })
        const { core, answer } = holdCore(held)
        const toasts = toastCount()
        const running = start()
        await vi.waitFor(() => expect(core.names()).toContain(held))
        const version = useWorkspaceStore.getState().dataVersion
        act(() => {
          useWorkspaceStore.getState().closeWorkspace()
          // The same workspace opened again is a new opening: the old call still belongs to the old one.
          if (leave === 'reopen') useWorkspaceStore.setState({ root: W })
        })
        answer(ok)
        await running
        await act(() => flush())
        expect(toast.getHistory().slice(toasts)).toEqual([])
        expect(useWorkspaceStore.getState().dataVersion).toBe(version)
        // Nothing more is sent for the workspace that is gone.
        const after = core.calls.length
        await flush()
        expect(core.calls.length).toBe(after)
      }
    }
  })
})

describe('the transport binds every workspace command to its opening', () => {
  const byPath = new Set(['read_agent_config', 'write_agent_config', 'read_ai_behavior', 'write_ai_behavior'])
  const bound = (Object.keys(COMMAND_KEYS) as CommandName[]).filter((c) => COMMAND_KEYS[c].includes('root') || byPath.has(c))
  const argsFor = (cmd: string) => (COMMAND_KEYS[cmd as CommandName].includes('root') ? { root: W } : { path: W })
  const late = expect.objectContaining({ kind: 'late_reply', text: LATE_REPLY })

  it('lists every command that names a workspace', () => {
    // A command that takes neither key is the application's (recent list, global settings, debug bridge).
    expect(bound).toEqual(expect.arrayContaining(['ai_organize', 'save_record', 'write_ai_behavior', 'extract_text_to_graph']))
    expect(bound).not.toContain('open_workspace')
  })

  it.each(bound)('%s: a late answer or failure rejects as late; a call for a workspace not shown is not sent', async (cmd) => {
    for (const ok of [true, false]) {
      useWorkspaceStore.setState({ root: W })
      const { core, answer } = holdCore(cmd)
      const call = T.invoke(cmd, argsFor(cmd))
      const caught = call.catch((e: unknown) => e)
      await vi.waitFor(() => expect(core.names()).toContain(cmd))
      act(() => useWorkspaceStore.getState().closeWorkspace())
      answer(ok)
      expect(await caught).toEqual(late)
      // Sent while no workspace (or another one) is shown: refused without a message,
      // but for the draft's text, which is written where it was typed.
      const sent = core.calls.length
      const again = [T.invoke(cmd, argsFor(cmd)).catch((e: unknown) => e)]
      act(() => useWorkspaceStore.setState({ root: '/v' }))
      again.push(T.invoke(cmd, argsFor(cmd)).catch((e: unknown) => e))
      if (cmd === 'write_draft') {
        await vi.waitFor(() => expect(core.calls.length).toBe(sent + 2))
        answer(true)
      }
      expect(await Promise.all(again)).toEqual([late, late])
      expect(core.calls.length).toBe(sent + (cmd === 'write_draft' ? 2 : 0))
    }
  })

  it('text typed just before 关闭 is still written to its workspace; the next workspace hears of its own failures', async () => {
    const { core, answer } = holdCore('write_draft')
    writeDraftInOrder(T, useDraftStore, W, '今天')
    writeDraftInOrder(T, useDraftStore, W, '今天完成了')
    await vi.waitFor(() => expect(core.callsOf('write_draft')).toHaveLength(1))
    const toasts = toastCount()
    act(() => useWorkspaceStore.getState().closeWorkspace())
    answer(false)
    // The newest text follows the write in flight, to the workspace it was typed in.
    await vi.waitFor(() => expect(core.callsOf('write_draft')).toHaveLength(2))
    expect(core.callsOf('write_draft')[1]).toEqual({ root: W, content: '今天完成了' })
    answer(true)
    await flush()
    expect(toast.getHistory().slice(toasts)).toEqual([])

    act(() => useWorkspaceStore.setState({ root: '/v' }))
    mockCore({ write_draft: () => Promise.reject('磁盘已满') })
    writeDraftInOrder(T, useDraftStore, '/v', '新的')
    await vi.waitFor(() => expect(toast.getHistory().slice(toasts)).toHaveLength(1))
  })

  it('an answer in time arrives; calls of the application ignore the workspace', async () => {
    const { core, answer } = holdCore('read_recent_workspaces')
    const recent = T.invoke('read_recent_workspaces')
    await vi.waitFor(() => expect(core.names()).toContain('read_recent_workspaces'))
    act(() => useWorkspaceStore.getState().closeWorkspace())
    answer(true)
    await expect(recent).resolves.toEqual([])

    useWorkspaceStore.setState({ root: W })
    mockCore({ list_todos: () => [todo({ id: 'a' })] })
    await expect(T.invoke('list_todos', { root: W })).resolves.toEqual([todo({ id: 'a' })])
  })
})
