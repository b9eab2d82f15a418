import { act, fireEvent, render, screen, waitFor, within } from '@/test/render'
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest'
import { notify } from '@/lib/notify'
import { answerDialog, ConfirmHost } from '@/test/confirm'
import { mockCore, type Handler } from '@/test/mockCore'
import { newDraftStore, withDraftStore } from '@/test/draftStore'
import { useNavStore } from '@/stores/navStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { localDate } from '@/lib/dates'
import { startFocusRule } from '@/lib/focusRule'
import JournalPage from './JournalPage'

const ROOT = '/w/a'
const today = localDate()
const [ty, tm, td] = today.split('-').map(Number)

const tree = {
  years: [
    { year: ty, months: [{ month: tm, days: [{ day: td, count: 3 }] }] },
    { year: 2020, months: [{ month: 5, days: [{ day: 9, count: 2 }, { day: 1, count: 1 }] }, { month: 2, days: [{ day: 3, count: 4 }] }] },
  ],
}
const record = (filename: string, title: string, goal: string | null = null) => ({
  date: today,
  time: '09:00',
  title,
  content: `${title}的内容`,
  ratings: { initiative: 0, focus: 0, persistence: 0, affect: 0, reflection: 0 },
  goal,
  topics: [],
  filename,
})

function core(extra: Record<string, Handler> = {}) {
  return mockCore({
    list_year_month_day_tree: () => tree,
    list_records_by_date: (a) => (a.date === today ? [record('a.md', '早会', '科研'), record('b.md', '评审')] : []),
    read_draft: () => null,
    write_draft: () => null,
    read_ai_behavior: () => ({ enableOrganize: true, enableReportAi: true }),
    save_record: (a) => a.record,
    ...extra,
  })
}

const mount = async () => {
  const view = render(withDraftStore(newDraftStore(), <JournalPage />))
  await act(async () => {})
  return view
}

beforeEach(() => {
  useWorkspaceStore.setState({ ...useWorkspaceStore.getInitialState(), root: ROOT })
  useNavStore.setState(useNavStore.getInitialState())
  Element.prototype.scrollIntoView = vi.fn()
  vi.spyOn(notify, 'success').mockImplementation(() => 0)
})
afterEach(() => vi.restoreAllMocks())

describe('JournalPage', () => {
  it('an empty workspace: the tree explains, today waits for its first record with the editor', async () => {
    core({ list_year_month_day_tree: () => ({ years: [] }), list_records_by_date: () => [] })
    await mount()
    expect(await screen.findByText('暂无记录。在右侧记录今天的事，这里会出现按年/月/日的目录。')).toBeInTheDocument()
    expect(await screen.findByText('今天还没有记录')).toBeInTheDocument()
    expect(screen.getByPlaceholderText('记录今天做的事…')).toBeInTheDocument()
    expect(useNavStore.getState().pageParams.selectedNode).toEqual({ kind: 'day', value: today })
  })

  it('a chosen date without records shows 这一天没有记录 and no editor until 添加', async () => {
    const c = core()
    await mount()
    fireEvent.change(screen.getByTitle('跳到指定日期（可跳到尚无记录的日期）'), { target: { value: '2019-07-01' } })
    expect(await screen.findByText('这一天没有记录')).toBeInTheDocument()
    expect(c.callsOf('list_records_by_date').at(-1)).toEqual({ root: ROOT, date: '2019-07-01' })
    expect(screen.queryByTestId('record-editor')).toBeNull()
    fireEvent.click(screen.getByTitle('为该天添加记录'))
    expect(await screen.findByPlaceholderText('记录 2019-07-01 这一天做的事…')).toBeInTheDocument()
  })

  const treeRow = (label: string) => within(screen.getByRole('tree')).getByText(label).closest<HTMLElement>('[role="treeitem"]')!
  const chevron = (label: string, title: '收起' | '展开') => {
    const toggle = treeRow(label).querySelector<HTMLElement>('[data-tree-toggle]')!
    expect(toggle).toHaveAttribute('title', title)
    return toggle
  }

  it('counts add up; a year label expands and selects but never collapses; the chevron toggles', async () => {
    core()
    await mount()
    await screen.findByText('2020 年')
    const year = treeRow('2020 年')
    expect(within(year).getByText('7')).toBeInTheDocument()
    expect(screen.queryByText('5 月')).toBeNull()
    fireEvent.click(year)
    expect(useNavStore.getState().pageParams.selectedNode).toEqual({ kind: 'year', value: '2020' })
    expect(within(treeRow('5 月')).getByText('3')).toBeInTheDocument()
    fireEvent.click(year)
    expect(screen.getByText('5 月')).toBeInTheDocument()
    fireEvent.click(chevron('2020 年', '收起'))
    expect(screen.queryByText('5 月')).toBeNull()
    expect(treeRow('2020 年')).toHaveAttribute('aria-expanded', 'false')
    fireEvent.click(chevron('2020 年', '展开'))
    fireEvent.click(screen.getByText('5 月'))
    expect(useNavStore.getState().pageParams.selectedNode).toEqual({ kind: 'month', value: '2020-05' })
    fireEvent.click(screen.getByText('9 日'))
    expect(useNavStore.getState().pageParams.selectedNode).toEqual({ kind: 'day', value: '2020-05-09' })
  })

  it('year and month counts are small badges, day counts plain numbers', async () => {
    core()
    await mount()
    const badge = (label: string) => treeRow(label).querySelector('[data-slot="badge"]')?.textContent
    fireEvent.click(await screen.findByText('2020 年'))
    fireEvent.click(screen.getByText('5 月'))
    expect([badge('2020 年'), badge('5 月'), badge('9 日')]).toEqual(['7', '3', undefined])
    expect(within(treeRow('9 日')).getByText('2')).toBeInTheDocument()
  })

  it('the date tree is one Tab stop that the arrow keys walk: Right and Left open and close, Home and End, Enter shows', async () => {
    core()
    await mount()
    const tree = await screen.findByRole('tree')
    await screen.findByText('2020 年')
    const stops = () => [...tree.querySelectorAll<HTMLElement>('button, a, input, [tabindex]')].filter((el) => el.tabIndex >= 0)
    const at = () => document.activeElement?.closest('[role="treeitem"]')?.textContent ?? 'nothing'
    const press = (key: string) => fireEvent.keyDown(document.activeElement!, { key })
    // One stop, on the row shown (today's day).
    expect(stops()).toHaveLength(1)
    act(() => stops()[0].focus())
    expect(at()).toMatch(new RegExp(`^${td} 日`))

    press('Home')
    expect(at()).toMatch(new RegExp(`^${ty} 年`))
    press('ArrowDown')
    press('ArrowDown')
    press('ArrowDown')
    expect(at()).toMatch(/^2020 年/)
    expect(treeRow('2020 年')).toHaveAttribute('aria-expanded', 'false')
    press('ArrowRight')
    expect(treeRow('2020 年')).toHaveAttribute('aria-expanded', 'true')
    expect(at()).toMatch(/^2020 年/)
    press('ArrowRight')
    expect(at()).toMatch(/^5 月/)
    press('ArrowRight')
    press('ArrowRight')
    expect(at()).toMatch(/^9 日/)
    press('ArrowLeft')
    expect(at()).toMatch(/^5 月/)
    press('ArrowLeft')
    expect(screen.queryByText('9 日')).toBeNull()
    press('End')
    expect(at()).toMatch(/^2 月/)
    press('ArrowUp')
    press('ArrowLeft')
    expect(at()).toMatch(/^2020 年/)
    // Moving shows nothing; Enter (or Space) shows the row, which keeps the one stop.
    expect(useNavStore.getState().pageParams.selectedNode).toEqual({ kind: 'day', value: today })
    press('End')
    press('Enter')
    expect(useNavStore.getState().pageParams.selectedNode).toEqual({ kind: 'month', value: '2020-02' })
    press('Home')
    press(' ')
    expect(useNavStore.getState().pageParams.selectedNode).toEqual({ kind: 'year', value: String(ty) })
    expect(stops()).toHaveLength(1)
    expect(stops()[0]).toBe(document.activeElement)
  })

  it('a day chosen in the header or set by a save opens the tree down to its row and marks it', async () => {
    core()
    await mount()
    await screen.findByText('2020 年')
    expect(screen.queryByText('9 日')).toBeNull()
    const marked = () => [...document.querySelectorAll('[data-selected]')].map((el) => el.textContent)

    fireEvent.change(screen.getByTitle('跳到指定日期（可跳到尚无记录的日期）'), { target: { value: '2020-05-09' } })
    expect(screen.getByText('9 日')).toBeInTheDocument()
    expect(marked()).toEqual(['9 日2'])

    // Collapsed by hand, then a saved record's day elsewhere in that year: open again.
    fireEvent.click(chevron('2020 年', '收起'))
    expect(screen.queryByText('2 月')).toBeNull()
    act(() => useNavStore.getState().setPageParam('selectedNode', { kind: 'day', value: '2020-02-03' }))
    expect(screen.getByText('3 日')).toBeInTheDocument()
    expect(marked()).toEqual(['3 日4'])
    // A chosen month opens its year only.
    act(() => useNavStore.getState().setPageParam('selectedNode', { kind: 'month', value: '2020-05' }))
    expect(marked()).toEqual(['5 月3'])
  })

  it("today's cards read time, goal or —, title; a click opens the record for editing", async () => {
    core({ read_record: (a) => record(String(a.filename), '评审') })
    await mount()
    const card = (await screen.findByText('评审')).closest('[data-record-filename]') as HTMLElement
    expect(card.dataset.recordFilename).toBe('b.md')
    expect(within(card).getByText('—')).toBeInTheDocument()
    expect(screen.getByText('科研')).toBeInTheDocument()
    expect(screen.getByText('· 2 条', { exact: false })).toBeInTheDocument()
    fireEvent.click(card)
    expect(await screen.findByPlaceholderText('修改这条记录…')).toBeInTheDocument()
    expect(screen.getByRole('button', { name: /更新/ })).toBeInTheDocument()
  })

  it('after a record for an earlier date is saved from today, the page moves to that day', async () => {
    // A few days back (a date more than a year away is asked about first).
    const earlier = localDate(new Date(Date.now() - 3 * 86_400_000))
    const c = core()
    await mount()
    const editor = await screen.findByPlaceholderText('记录今天做的事…')
    fireEvent.change(screen.getByTitle('记录日期（改为其他日期即为补记）'), { target: { value: earlier } })
    fireEvent.change(editor, { target: { value: '补记一条' } })
    fireEvent.keyDown(editor, { key: 'Enter', ctrlKey: true })
    await waitFor(() => expect(useNavStore.getState().pageParams.selectedNode).toEqual({ kind: 'day', value: earlier }))
    expect(c.callsOf('save_record')[0]).toMatchObject({ skipClearDraft: false, record: { date: earlier, content: '补记一条' } })
    expect(useNavStore.getState().pageParams.calendarFocusDate).toBeNull()
  })

  it('a record asked for by another page opens on its own day, whatever was selected', async () => {
    core({ read_record: (a) => ({ ...record(String(a.filename), '旧记录'), date: '2020-05-09' }) })
    useNavStore.getState().setPageParam('selectedNode', { kind: 'year', value: '2020' })
    useNavStore.getState().setPageParam('editFilename', '2020-05-09-旧记录.md')
    await mount()
    expect(await screen.findByPlaceholderText('修改这条记录…')).toBeInTheDocument()
    expect(useNavStore.getState().pageParams.selectedNode).toEqual({ kind: 'day', value: '2020-05-09' })
    await waitFor(() => expect(useNavStore.getState().pageParams.editFilename).toBeNull())
  })
})

describe('JournalPage while a record is being edited', () => {
  const old = { ...record('2020-05-09-旧记录.md', '旧记录'), date: '2020-05-09' }
  const ask = '有未保存的修改，确定退出编辑？'
  // Opens the record of 2020-05-09 for editing, with the text typed into it (none: left as read).
  const editOld = async (typed: string | null) => {
    core({
      read_record: () => old,
      read_draft: () => '今天的草稿',
      list_records_by_date: (a) => (a.date === today ? [record('a.md', '早会')] : a.date === old.date ? [old] : []),
    })
    useNavStore.getState().setPageParam('editFilename', old.filename)
    render(withDraftStore(newDraftStore(), <><JournalPage /><ConfirmHost /></>))
    const editor = await screen.findByPlaceholderText('修改这条记录…')
    await waitFor(() => expect(useNavStore.getState().pageParams.editFilename).toBeNull())
    if (typed !== null) fireEvent.change(editor, { target: { value: typed } })
    return editor
  }
  const showsToday = async () => {
    expect(await screen.findByText('早会')).toBeInTheDocument()
    expect(await screen.findByDisplayValue('今天的草稿')).toHaveAttribute('placeholder', '记录今天做的事…')
    expect(useNavStore.getState().pageParams.selectedNode).toEqual({ kind: 'day', value: today })
  }
  const stillEditing = async (text: string) => {
    expect(useNavStore.getState().pageParams.selectedNode).toEqual({ kind: 'day', value: old.date })
    expect(screen.getByPlaceholderText('修改这条记录…')).toHaveValue(text)
    // The header's date field shows the day kept, not the one declined.
    await waitFor(() => expect(screen.getByTitle('跳到指定日期（可跳到尚无记录的日期）')).toHaveValue(old.date))
  }

  it('deleting the record being edited from the keyboard leaves the focus on 添加, not on the page body', async () => {
    const stop = startFocusRule()
    onTestFinished(stop)
    const old = { ...record('a.md', '早会'), date: today }
    core({ read_record: () => old, delete_record: () => null })
    useNavStore.getState().setPageParam('editFilename', old.filename)
    render(withDraftStore(newDraftStore(), <><JournalPage /><ConfirmHost /></>))
    await screen.findByPlaceholderText('修改这条记录…')
    const del = await screen.findByRole('button', { name: /删除/ })
    act(() => del.focus())
    fireEvent.click(del)
    await answerDialog('确定删除这条记录吗？此操作不可撤销。', '确定')
    await waitFor(() => expect(screen.queryByPlaceholderText('修改这条记录…')).toBeNull())
    await waitFor(() => expect(screen.getByTitle('为该天添加记录')).toHaveFocus())
  })

  it('今天 with the text as read ends the edit at once: the editor holds today\'s draft, never the old record', async () => {
    await editOld(null)
    fireEvent.click(screen.getByTitle('回到今天'))
    await showsToday()
    expect(screen.queryByRole('dialog')).toBeNull()
  })

  it('a day set by another view while editing ends the edit there', async () => {
    await editOld(null)
    act(() => useNavStore.getState().setPageParam('selectedNode', { kind: 'day', value: today }))
    await showsToday()
  })

  it.each([
    ['今天', () => fireEvent.click(screen.getByTitle('回到今天'))],
    ['a date in the header', () => fireEvent.change(screen.getByTitle('跳到指定日期（可跳到尚无记录的日期）'), { target: { value: today } })],
  ])('%s with changed text asks first: 取消 keeps the edit and its text, 确定 goes to the day', async (_, leave) => {
    await editOld('改过的内容')
    leave()
    await answerDialog(ask, '取消')
    await stillEditing('改过的内容')
    leave()
    await answerDialog(ask, '确定')
    await showsToday()
  })

  // On a day other than today the editor leaves the panel with its edit.
  const editorGone = () => waitFor(() => expect(screen.queryByTestId('record-editor')).toBeNull())

  it('退出编辑 with changed text asks first; 取消 keeps the text, 确定 ends the edit', async () => {
    await editOld('改过的内容')
    fireEvent.click(screen.getByRole('button', { name: '退出编辑' }))
    await answerDialog(ask, '取消')
    await stillEditing('改过的内容')
    fireEvent.click(screen.getByRole('button', { name: '退出编辑' }))
    await answerDialog(ask, '确定')
    await editorGone()
  })

  it('退出编辑 with the text as read asks nothing', async () => {
    await editOld(null)
    fireEvent.click(screen.getByRole('button', { name: '退出编辑' }))
    await editorGone()
    expect(screen.queryByRole('dialog')).toBeNull()
  })
})
