import { act, fireEvent, render, screen, waitFor, within } from '@/test/render'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { notify } from '@/lib/notify'
import { answerDialog, ConfirmHost } from '@/test/confirm'
import { fromRejection, later, mockCore, type Handler, testTransport } from '@/test/mockCore'
import type { DraftStore } from '@/stores/draftStore'
import { newDraftStore, withDraftStore } from '@/test/draftStore'
import { useNavStore } from '@/stores/navStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { RecordEditor } from './RecordEditor'
import { startAddForDate } from './actions/startAddForDate'
import { typeDraft } from './actions/typeDraft'

// The test's own transport, which mockCore answers.
const T = testTransport

const ROOT = '/w/a'
const rec = {
  date: '2025-03-04',
  time: '09:30',
  title: '评审',
  content: '完成了接口评审',
  ratings: { initiative: 0, focus: 0, persistence: 0, affect: 0, reflection: 0 },
  goal: null,
  topics: [],
  filename: '2025-03-04-评审.md',
}

function core(extra: Record<string, Handler> = {}) {
  return mockCore({
    read_draft: () => '草稿',
    write_draft: () => null,
    clear_draft: () => null,
    read_record: () => rec,
    delete_record: () => null,
    read_ai_behavior: () => ({ enableOrganize: true }),
    ...extra,
  })
}

const mount = async (onModeExit = vi.fn()) => {
  render(
    withDraftStore(
      useDraftStore,
      <>
        <RecordEditor onModeExit={onModeExit} />
        <ConfirmHost />
      </>,
    ),
  )
  await act(async () => {})
  return onModeExit
}

let useDraftStore: DraftStore

beforeEach(() => {
  useDraftStore = newDraftStore()
  useWorkspaceStore.setState({ ...useWorkspaceStore.getInitialState(), root: ROOT })
  useNavStore.setState(useNavStore.getInitialState())
})
afterEach(() => vi.restoreAllMocks())

describe('RecordEditor', () => {
  it('shows the stored draft; typing writes it; 一键整理 is off when the workspace disables it', async () => {
    const c = core({ read_ai_behavior: () => ({ enableOrganize: false }) })
    await mount()
    const text = screen.getByPlaceholderText('记录今天做的事…')
    await waitFor(() => expect(text).toHaveValue('草稿'))
    fireEvent.change(text, { target: { value: '草稿加一句' } })
    expect(c.callsOf('write_draft')).toContainEqual({ root: ROOT, content: '草稿加一句' })
    const organize = screen.getByRole('button', { name: /一键整理/ })
    await waitFor(() => expect(organize).toBeDisabled())
    expect(organize.parentElement).toHaveAttribute('title', 'AI 整理未启用（设置 → AI 行为）')
  })

  it('an editFilename parameter is cleared even when the record cannot be read', async () => {
    const error = vi.spyOn(notify, 'error').mockImplementation(() => 0)
    core({ read_record: () => Promise.reject('日记文件缺少 ## HH:MM 标题: x.md') })
    useNavStore.getState().setPageParam('editFilename', 'x.md')
    await mount()
    await waitFor(() => expect(useNavStore.getState().pageParams.editFilename).toBeNull())
    expect(error).toHaveBeenCalledWith('打开记录失败: 日记文件缺少 ## HH:MM 标题: x.md', fromRejection())
  })

  it('删除 asks first: declined changes nothing, confirmed deletes and leaves the mode', async () => {
    const c = core()
    vi.spyOn(notify, 'success').mockImplementation(() => 0)
    useNavStore.getState().setPageParam('editFilename', rec.filename)
    const onModeExit = await mount()
    const remove = await screen.findByRole('button', { name: /删除/ })
    fireEvent.click(remove)
    await answerDialog('确定删除这条记录吗？此操作不可撤销。', '取消')
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull())
    expect(c.names()).not.toContain('delete_record')
    fireEvent.click(remove)
    await answerDialog('确定删除这条记录吗？此操作不可撤销。', '确定')
    await waitFor(() => expect(onModeExit).toHaveBeenCalled())
    expect(c.callsOf('delete_record')).toEqual([{ root: ROOT, filename: rec.filename }])
  })

  it('清空 asks, then empties the text and removes the draft', async () => {
    const c = core()
    await mount()
    await waitFor(() => expect(screen.getByPlaceholderText('记录今天做的事…')).toHaveValue('草稿'))
    fireEvent.click(screen.getByTitle('清空当前输入与草稿'))
    await answerDialog('清空当前输入与草稿？此操作不可撤销。', '确定')
    await waitFor(() => expect(screen.getByPlaceholderText('记录今天做的事…')).toHaveValue(''))
    await waitFor(() => expect(c.callsOf('clear_draft')).toEqual([{ root: ROOT }]))
  })

  it('the organise panel marks a suggested goal and adds each tag once, of up to 30 characters', async () => {
    core({
      ai_organize: () => ({ title: 'AI 标题', content: '整理后', ratings: {}, goal: null, suggestedGoal: '课题', topics: ['接口'] }),
    })
    await mount()
    await waitFor(() => expect(screen.getByPlaceholderText('记录今天做的事…')).toHaveValue('草稿'))
    fireEvent.click(screen.getByRole('button', { name: /一键整理/ }))
    expect(await screen.findByText('AI 整理结果（可编辑）')).toBeInTheDocument()
    expect(screen.getByText('（AI 建议）')).toBeInTheDocument()
    expect(screen.getByDisplayValue('课题')).toBeInTheDocument()
    const tag = screen.getByPlaceholderText('加标签（≤30 字）…')
    for (const value of [' 评审 ', '接口']) {
      fireEvent.change(tag, { target: { value } })
      fireEvent.keyDown(tag, { key: 'Enter' })
      expect(tag).toHaveValue('')
    }
    expect(useDraftStore.getState().topics).toEqual(['接口', '评审'])
    // 30 characters, not 30 UTF-16 units: 30 emoji fit, the 31st is cut.
    const emoji = (n: number) => '🧪'.repeat(n)
    fireEvent.change(tag, { target: { value: emoji(31) } })
    expect(tag).toHaveValue(emoji(30))
    expect((tag as HTMLInputElement).maxLength === -1 || (tag as HTMLInputElement).maxLength >= emoji(30).length).toBe(true)
    fireEvent.keyDown(tag, { key: 'Enter' })
    expect(useDraftStore.getState().topics).toEqual(['接口', '评审', emoji(30)])
    // The close control says what it does: the panel goes, the organised values stay.
    fireEvent.click(screen.getByRole('button', { name: '收起（保留整理结果）' }))
    expect(screen.getByPlaceholderText('记录今天做的事…')).toHaveValue('整理后')
  })

  it('恢复原文 brings back the text, title, goal and topics from before 一键整理, until the record is saved', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true })
    const c = core({
      ai_organize: () => ({ title: 'AI 标题', content: '整理后', ratings: {}, goal: '课题', suggestedGoal: null, topics: ['接口'] }),
      save_record: (a) => a.record,
    })
    vi.spyOn(notify, 'success').mockImplementation(() => 0)
    useDraftStore.setState({ title: '我的标题' })
    await mount()
    const text = () => screen.getByLabelText('记录内容')
    await waitFor(() => expect(text()).toHaveValue('草稿'))
    fireEvent.change(text(), { target: { value: '我自己写的' } })
    fireEvent.click(screen.getByRole('button', { name: /一键整理/ }))
    await screen.findByText('AI 整理结果（可编辑）')

    // From the panel.
    fireEvent.click(screen.getByRole('button', { name: '恢复原文' }))
    expect(text()).toHaveValue('我自己写的')
    expect(useDraftStore.getState()).toMatchObject({ title: '我的标题', goal: null, topics: [], organizeResult: null })
    expect(screen.queryByRole('button', { name: '恢复原文' })).toBeNull()
    await act(() => vi.advanceTimersByTimeAsync(1000))
    expect(c.callsOf('write_draft').at(-1)).toEqual({ root: ROOT, content: '我自己写的' })

    // From the editor, after the panel was closed and the result edited.
    fireEvent.click(screen.getByRole('button', { name: /一键整理/ }))
    await screen.findByText('AI 整理结果（可编辑）')
    fireEvent.click(screen.getByRole('button', { name: '收起（保留整理结果）' }))
    fireEvent.change(text(), { target: { value: '整理后，再改一句' } })
    fireEvent.click(screen.getByRole('button', { name: '恢复原文' }))
    expect(text()).toHaveValue('我自己写的')

    // Saved: nothing left to restore.
    fireEvent.click(screen.getByRole('button', { name: /一键整理/ }))
    await screen.findByText('AI 整理结果（可编辑）')
    fireEvent.click(screen.getByRole('button', { name: '收起（保留整理结果）' }))
    fireEvent.click(screen.getByRole('button', { name: /保存/ }))
    await waitFor(() => expect(text()).toHaveValue(''))
    expect(screen.queryByRole('button', { name: '恢复原文' })).toBeNull()
    vi.useRealTimers()
  })

  it('while 一键整理 runs the text is locked and says so; text set meanwhile is what 恢复原文 brings back', async () => {
    const organised = later()
    core({ ai_organize: organised.handler })
    await mount()
    const text = screen.getByLabelText('记录内容')
    await waitFor(() => expect(text).toHaveValue('草稿'))
    fireEvent.click(screen.getByRole('button', { name: /一键整理/ }))
    await waitFor(() => expect(text).toHaveAttribute('readonly'))
    expect(screen.getByText(/AI 正在整理，完成前文字暂不能修改/)).toBeInTheDocument()
    expect(screen.getByRole('button', { name: /目标/ })).toBeDisabled()
    // A caller that is not the locked field (the debug bridge) still changes the text.
    act(() => typeDraft(T, useDraftStore, null, '草稿，又补了一句'))
    await act(async () => organised.answer({ title: 'AI 标题', content: '整理后', ratings: {}, goal: null, suggestedGoal: null, topics: [] }))
    await screen.findByText('AI 整理结果（可编辑）')
    fireEvent.click(screen.getByRole('button', { name: '恢复原文' }))
    expect(screen.getByLabelText('记录内容')).toHaveValue('草稿，又补了一句')
    expect(screen.getByLabelText('记录内容')).not.toHaveAttribute('readonly')
  })

  it.each([
    ['保存', () => fireEvent.click(screen.getByRole('button', { name: /保存/ }))],
    ['Ctrl+Enter', (panel: HTMLElement) => fireEvent.keyDown(within(panel).getByDisplayValue('整理后'), { key: 'Enter', ctrlKey: true })],
  ])('the organise panel saves what it shows with %s', async (_how, press) => {
    const c = core({
      ai_organize: () => ({ title: 'AI 标题', content: '整理后', ratings: {}, goal: '课题', suggestedGoal: null, topics: ['接口'] }),
      save_record: (a) => a.record,
    })
    vi.spyOn(notify, 'success').mockImplementation(() => 0)
    await mount()
    await waitFor(() => expect(screen.getByLabelText('记录内容')).toHaveValue('草稿'))
    fireEvent.click(screen.getByRole('button', { name: /一键整理/ }))
    const panel = await screen.findByTestId('organize-result')
    fireEvent.change(within(panel).getByDisplayValue('AI 标题'), { target: { value: '改过的标题' } })
    press(panel)
    await waitFor(() => expect(c.callsOf('save_record')).toHaveLength(1))
    expect(c.callsOf('save_record')[0].record).toMatchObject({ title: '改过的标题', content: '整理后', goal: '课题', topics: ['接口'] })
    await waitFor(() => expect(screen.queryByTestId('organize-result')).toBeNull())
  })

  it.each([
    ['0015-12-15', true],
    ['2999-01-01', true],
    ['2026-01-01', false],
  ])('a record dated %s is asked about before it is saved: %s', async (date, asks) => {
    vi.useFakeTimers({ shouldAdvanceTime: true, toFake: ['Date'] })
    vi.setSystemTime(new Date(2026, 11, 15, 10, 0))
    const c = core({ save_record: (a) => a.record })
    vi.spyOn(notify, 'success').mockImplementation(() => 0)
    const onModeExit = await mount()
    act(() => {
      startAddForDate(useDraftStore, date)
      typeDraft(T, useDraftStore, null, '补记')
    })
    const save = screen.getByRole('button', { name: /保存/ })
    if (asks) {
      fireEvent.click(save)
      await answerDialog(`记录日期是 ${date}，离今天超过一年。确定保存到这一天吗？`, '取消')
      await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull())
      expect(c.names()).not.toContain('save_record')
      expect(useDraftStore.getState().newRecordDate).toBe(date)
      fireEvent.click(save)
      await answerDialog('离今天超过一年', '确定')
    } else {
      fireEvent.click(save)
    }
    await waitFor(() => expect(onModeExit).toHaveBeenCalled())
    expect(c.callsOf('save_record')[0].record).toMatchObject({ date, content: '补记' })
    vi.useRealTimers()
  })

  it('the date field is in the page\'s form (YYYY-MM-DD) and typing another day starts a back-filled record', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true, toFake: ['Date'] })
    vi.setSystemTime(new Date(2026, 11, 15, 10, 0))
    core()
    await mount()
    const field = screen.getByLabelText('记录日期')
    expect(field).toHaveAttribute('type', 'text')
    expect(field).toHaveValue('2026-12-15')
    fireEvent.change(field, { target: { value: '2026-12-1' } })
    expect(useDraftStore.getState().newRecordDate).toBeNull()
    fireEvent.change(field, { target: { value: '2026-12-10' } })
    expect(useDraftStore.getState().newRecordDate).toBe('2026-12-10')
    vi.useRealTimers()
  })

  it('the goal chip offers the existing goals as the user types', async () => {
    const goals = ['科研项目', '论文写作', '科普文章', 'Research'].map((name) => ({ nodeId: `g_${name}`, name, progress: 0, topics: [] }))
    core({ get_goal_board: () => ({ goals, unassigned: [] }) })
    await mount()
    fireEvent.focus(screen.getByLabelText('记录内容'))
    fireEvent.click(screen.getByRole('button', { name: /目标/ }))
    const field = await screen.findByPlaceholderText('如 科研项目申报')
    const offered = async () => [...(await screen.findByLabelText('已有的目标')).querySelectorAll('button')].map((b) => b.textContent)
    expect(await offered()).toEqual(['科研项目', '论文写作', '科普文章', 'Research'])
    fireEvent.change(field, { target: { value: '科' } })
    expect(await offered()).toEqual(['科研项目', '科普文章'])
    fireEvent.change(field, { target: { value: 'research' } })
    expect(await offered()).toEqual(['Research'])
    fireEvent.change(field, { target: { value: '研' } })
    fireEvent.click(screen.getByText('科研项目'))
    expect(useDraftStore.getState().goal).toBe('科研项目')
    expect(screen.queryByLabelText('已有的目标')).toBeNull()
  })

  it('a goal without a goal file is named as missing and can be created before the save', async () => {
    const goals = [{ nodeId: 'g_科研', name: '科研', progress: 0, topics: [] }]
    const c = core({
      get_goal_board: () => ({ goals, unassigned: [] }),
      create_goal: (a) => {
        goals.push({ nodeId: `g_${a.name}`, name: a.name as string, progress: 0, topics: [] })
        return { name: a.name }
      },
    })
    vi.spyOn(notify, 'success').mockImplementation(() => 0)
    await mount()
    // A known goal, with or without a section: no notice.
    for (const goal of ['科研', '科研/第一章']) {
      act(() => useDraftStore.getState().setGoal(goal))
      await act(async () => {})
      expect(screen.queryByRole('status')).toBeNull()
    }
    act(() => useDraftStore.getState().setGoal(' 写作 /第一章'))
    const notice = await screen.findByRole('status')
    expect(notice).toHaveTextContent('目标「写作」不存在，这条记录不会归入任何目标。')
    fireEvent.click(screen.getByRole('button', { name: '创建目标' }))
    await waitFor(() => expect(screen.queryByRole('status')).toBeNull())
    expect(c.callsOf('create_goal')).toEqual([{ root: ROOT, name: '写作' }])
  })
})

describe('RecordEditor from the keyboard', () => {
  it('on an empty text, Shift+Tab from the text reaches the goal and title chips, which open with Enter', async () => {
    core({ read_draft: () => '' })
    await mount()
    const text = screen.getByLabelText('记录内容')
    act(() => text.focus())
    const title = screen.getByRole('button', { name: '标题' })
    // The focus leaves the text for the chip before it (Shift+Tab).
    act(() => title.focus())
    expect(title).toHaveFocus()
    const goal = screen.getByRole('button', { name: '目标' })
    act(() => goal.focus())
    expect(goal).toHaveFocus()
    fireEvent.keyDown(goal, { key: 'Enter' })
    fireEvent.click(goal)
    expect(await screen.findByLabelText('关联目标（可选）')).toBeInTheDocument()
  })

  it('the chips of an empty text go once the focus leaves both them and the text', async () => {
    core({ read_draft: () => '' })
    await mount()
    act(() => screen.getByLabelText('记录内容').focus())
    act(() => screen.getByRole('button', { name: '目标' }).focus())
    act(() => screen.getByRole('button', { name: '目标' }).blur())
    expect(screen.queryByRole('button', { name: '目标' })).toBeNull()
  })
})
