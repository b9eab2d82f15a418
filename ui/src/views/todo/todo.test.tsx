import { act, fireEvent, render, screen, waitFor, within } from '@/test/render'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { Toaster } from '@/components/ui/toaster'
import type { Todo } from '@/lib/commands'
import { useTodoStore } from '@/stores/todoStore'
import { useNavStore } from '@/stores/navStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { answerDialog, ConfirmHost } from '@/test/confirm'
import { todo } from '@/test/todos'
import { layOutWindow, pressTab } from '@/test/windowLayout'
import { flush, looseTransport, mockCore, Refusal, testTransport } from '@/test/mockCore'
import TodoPage from './TodoPage'
import { editPatch, formatTodoTime } from './todoText'
import { addTodo } from './actions/addTodo'
import { saveTodoEdit } from './actions/saveTodoEdit'
import { toggleTodo } from './actions/toggleTodo'
import { loadTodos } from './actions/todoList'
import { findToastText } from '@/test/toasts'

const T = testTransport

beforeEach(() => {
  useTodoStore.setState(useTodoStore.getInitialState())
  useWorkspaceStore.setState({ ...useWorkspaceStore.getInitialState(), root: '/w' })
})

describe('editPatch', () => {
  it.each([
    ['unchanged title, no content', todo({}), '买菜', '', false, null],
    ['blank title', todo({}), '   ', '', false, undefined],
    ['title trimmed and changed', todo({}), ' 买水果 ', '', false, { title: '买水果' }],
    ['contentless todo keeps its content untouched', todo({}), '买水果', 'x', false, { title: '买水果' }],
    ['opened content field sends content', todo({}), '买菜', ' 两斤 ', true, { title: '买菜', content: '两斤' }],
    ['cleared content sends ""', todo({ content: '两斤' }), '买菜', '', false, { title: '买菜', content: '' }],
    ['null content equals empty', todo({ content: null }), '买菜', '', true, null],
  ])('%s', (_name, t, title, content, open, expected) => {
    expect(editPatch(t, title, content, open)).toEqual(expected)
  })
})

it('formats the creation time locally and shows -- for a bad value', () => {
  const d = new Date(2026, 0, 2, 3, 4)
  expect(formatTodoTime(d.toISOString())).toBe('2026-01-02 03:04')
  expect(formatTodoTime('nope')).toBe('--')
  expect(formatTodoTime(undefined)).toBe('--')
})

describe('the todo list actions', () => {
  it('a failed toggle shows the flip at once, then the list as it was', async () => {
    let fail!: (e: string) => void
    mockCore({ toggle_todo: () => new Promise((_r, reject) => (fail = reject)) })
    const before = [todo({ id: 'a' }), todo({ id: 'b', order: 1 })]
    useTodoStore.setState({ todos: before })
    const pending = toggleTodo(T, '/w', before[0], () => {})
    await flush()
    expect(useTodoStore.getState().todos[0]).toMatchObject({ id: 'a', done: true })
    expect(useTodoStore.getState().todos[0].completedAt).toMatch(/Z$/)
    fail('IO 错误')
    await expect(pending).resolves.toBe(false)
    expect(useTodoStore.getState().todos).toBe(before)
  })

  it('drops a list that arrives for a workspace no longer shown', async () => {
    const pending: Record<string, (todos: Todo[]) => void> = {}
    mockCore({
      list_todos: (a) => new Promise((resolve) => (pending[a.root as string] = resolve)),
      add_todo: () => new Promise((resolve) => (pending.add = resolve)),
    })
    // A transport bound to no workspace: the store's own rule drops the stale lists.
    const loose = looseTransport()
    const first = loadTodos(loose, '/w')
    const adding = addTodo(loose, '/w', '买菜')
    useWorkspaceStore.setState({ root: '/v' })
    const second = loadTodos(loose, '/v')
    await vi.waitFor(() => expect(Object.keys(pending).sort()).toEqual(['/v', '/w', 'add']))
    pending['/v']([todo({ id: 'v' })])
    await second
    pending['/w']([todo({ id: 'w' })])
    pending.add([todo({ id: 'w' }), todo({ id: 'x' })])
    await Promise.all([first, adding])
    expect(useTodoStore.getState()).toMatchObject({ todos: [{ id: 'v' }], isLoading: false })

    useWorkspaceStore.setState({ root: '/w' })
    const third = loadTodos(loose, '/w')
    useTodoStore.getState().reset()
    await flush()
    pending['/w']([todo({ id: 'w' })])
    await third
    expect(useTodoStore.getState()).toMatchObject({ todos: [], isLoading: false })
  })

  it('sends trimmed titles and leaves out blank content', async () => {
    const core = mockCore({ add_todo: () => [], update_todo: () => [] })
    const edit = (title: string, content: string) => saveTodoEdit(T, '/w', todo({ id: 'a' }), { title, content, contentOpen: true }, () => {})
    await addTodo(T, '/w', '  买菜 ', '   ')
    await addTodo(T, '/w', '   ')
    await edit(' x ', '  ')
    await edit('  ', '')
    expect(core.calls).toEqual([
      { cmd: 'add_todo', args: { root: '/w', title: '买菜' } },
      { cmd: 'update_todo', args: { root: '/w', id: 'a', patch: { title: 'x', content: '' } } },
    ])
  })
})

describe('TodoPage', () => {
  const mount = (todos: Todo[], handlers: Record<string, (a: Record<string, unknown>) => unknown> = {}) => {
    const core = mockCore({ list_todos: () => todos, ...handlers })
    render(
      <>
        <TodoPage />
        <Toaster />
        <ConfirmHost />
      </>,
    )
    return core
  }

  it('asks for a workspace when none is open', () => {
    useWorkspaceStore.setState({ root: null })
    mockCore({})
    render(<TodoPage />)
    expect(screen.getByText('请先打开工作区')).toBeInTheDocument()
  })

  it('a title of spaces flashes and sends nothing, also with Ctrl+Enter', async () => {
    const core = mount([])
    await screen.findByText('还没有待办，新建一条试试')
    const field = screen.getByLabelText('新建待办标题')
    fireEvent.change(field, { target: { value: '   ' } })
    expect(screen.getByLabelText('添加待办')).toBeDisabled()
    fireEvent.keyDown(field, { key: 'Enter', ctrlKey: true })
    expect(field.className).toContain('ring-destructive')
    expect(core.names()).toEqual(['list_todos'])
  })

  it('adds with Ctrl+Enter, shows the new list and announces it', async () => {
    const core = mount([], { add_todo: () => [todo({ id: 'n', title: '买菜' })] })
    const field = await screen.findByLabelText('新建待办标题')
    fireEvent.change(field, { target: { value: ' 买菜 ' } })
    fireEvent.keyDown(field, { key: 'Enter', metaKey: true })
    expect(await screen.findByLabelText('编辑待办：买菜')).toBeInTheDocument()
    expect(core.callsOf('add_todo')).toEqual([{ root: '/w', title: '买菜' }])
    // The announcement may come after the list shows (late on a loaded machine).
    await waitFor(() => expect(screen.getByRole('status')).toHaveTextContent('「买菜」已添加'))
    expect(field).toHaveValue('')
    expect(screen.getByRole('heading')).toHaveTextContent('待办(1)')
  })

  it('an unchanged edit sends nothing; focus moving inside the editor does not save; leaving it does', async () => {
    const core = mount([todo({ content: '两斤' })], { update_todo: (a) => [todo({ ...(a.patch as object) })] })
    fireEvent.doubleClick(await screen.findByLabelText('编辑待办：买菜'))
    const title = screen.getByLabelText('编辑待办标题')
    const content = screen.getByLabelText('编辑待办详细内容')
    fireEvent.change(title, { target: { value: '买水果' } })
    fireEvent.blur(title, { relatedTarget: content })
    expect(core.callsOf('update_todo')).toEqual([])
    fireEvent.blur(content, { relatedTarget: document.body })
    await screen.findByLabelText('编辑待办：买水果')
    expect(core.callsOf('update_todo')).toEqual([{ root: '/w', id: 'a', patch: { title: '买水果', content: '两斤' } }])

    fireEvent.keyDown(screen.getByLabelText('编辑待办：买水果'), { key: 'Enter' })
    fireEvent.keyDown(screen.getByLabelText('编辑待办标题'), { key: 'Enter', ctrlKey: true })
    await waitFor(() => expect(screen.queryByLabelText('编辑待办标题')).toBeNull())
    expect(core.callsOf('update_todo')).toHaveLength(1)
  })

  it('on a focused todo Space ticks it off; Enter and F2 edit it', async () => {
    const core = mount([todo({ id: 'a', title: '一' }), todo({ id: 'b', title: '二', order: 1 }), todo({ id: 'c', title: '三', order: 2 })], {
      toggle_todo: (a) => [todo({ id: 'a', title: '一', done: a.id === 'a' }), todo({ id: 'b', title: '二', order: 1 }), todo({ id: 'c', title: '三', order: 2 })],
    })
    fireEvent.keyDown(await screen.findByLabelText('编辑待办：一'), { key: ' ' })
    await waitFor(() => expect(core.callsOf('toggle_todo')).toEqual([{ root: '/w', id: 'a' }]))
    expect(screen.queryByLabelText('编辑待办标题')).toBeNull()
    await screen.findByRole('button', { name: /已完成 \(1\)/ })

    for (const [key, row] of [['Enter', '二'], ['F2', '三']] as const) {
      fireEvent.keyDown(screen.getByLabelText(`编辑待办：${row}`), { key })
      expect(screen.getByLabelText('编辑待办标题')).toHaveValue(row)
      fireEvent.keyDown(screen.getByLabelText('编辑待办标题'), { key: 'Escape' })
      await waitFor(() => expect(screen.queryByLabelText('编辑待办标题')).toBeNull())
    }
    expect(core.callsOf('toggle_todo')).toHaveLength(1)
  })

  it('a failed toggle says so and shows the todo open again', async () => {
    mount([todo({})], { toggle_todo: () => Promise.reject('磁盘已满') })
    fireEvent.click(await screen.findByLabelText('标记为已完成'))
    expect(await screen.findByText('更新待办失败: 磁盘已满')).toBeInTheDocument()
    expect(screen.getByLabelText('标记为已完成')).toBeInTheDocument()
    expect(screen.queryByText(/已完成 \(/)).toBeNull()
  })

  it('clears finished todos after the confirmation and announces how many', async () => {
    const core = mount(
      [todo({ id: 'a', title: '一', done: true }), todo({ id: 'b', title: '二', done: true, order: 1 }), todo({ id: 'c', title: '三', order: 2 })],
      { clear_completed_todos: () => [todo({ id: 'c', title: '三' })] },
    )
    const toggle = await screen.findByRole('button', { name: /已完成 \(2\)/ })
    expect(screen.queryByText('一')).toBeNull()
    fireEvent.click(toggle)
    expect(within(toggle.closest('section')!).getByText('一')).toBeInTheDocument()
    fireEvent.click(screen.getByRole('button', { name: '清空已完成' }))
    await answerDialog('清空 2 条已完成待办？此操作不可撤销。', '确定')
    await waitFor(() => expect(screen.getByRole('status')).toHaveTextContent('已清空 2 条已完成待办'))
    expect(core.callsOf('clear_completed_todos')).toEqual([{ root: '/w' }])
  })

  it('a failed delete asks in the app dialog, then says why and keeps the todo', async () => {
    const confirm = vi.spyOn(window, 'confirm')
    const core = mount([todo({})], { remove_todo: () => Promise.reject(new Refusal('io_error', '删除待办失败: 磁盘已满', ['删除待办失败', '磁盘已满'])) })
    await screen.findByLabelText('编辑待办：买菜')
    fireEvent.click(screen.getByRole('button', { name: '删除待办' }))
    await answerDialog('确定删除待办「买菜」？此操作不可撤销。', '确定')
    // The core's own step is not said twice.
    expect(await screen.findByText('删除待办失败: 磁盘已满')).toBeInTheDocument()
    expect(core.callsOf('remove_todo')).toEqual([{ root: '/w', id: 'a' }])
    expect(screen.getByLabelText('编辑待办：买菜')).toBeInTheDocument()
    expect(screen.getByRole('status')).not.toHaveTextContent('已删除')
    expect(confirm).not.toHaveBeenCalled()
  })

  it('an edit of a todo removed elsewhere says it no longer exists, not that it was saved', async () => {
    // The core answers the unchanged list for an unknown id: here, without the todo.
    const core = mount([todo({})], { update_todo: () => [todo({ id: 'b', title: '别的' })] })
    fireEvent.doubleClick(await screen.findByLabelText('编辑待办：买菜'))
    const title = screen.getByLabelText('编辑待办标题')
    fireEvent.change(title, { target: { value: '买水果' } })
    fireEvent.keyDown(title, { key: 'Enter', ctrlKey: true })
    expect(await findToastText('待办「买菜」已不存在（可能已在别处删除），未保存')).toBeInTheDocument()
    expect(core.callsOf('update_todo')).toHaveLength(1)
    expect(screen.getByRole('status')).not.toHaveTextContent('已保存')
  })

  it('reloads for another workspace and empties the list without one', async () => {
    const core = mount([todo({})])
    await screen.findByLabelText('编辑待办：买菜')
    act(() => useWorkspaceStore.setState({ root: '/v' }))
    await waitFor(() => expect(core.callsOf('list_todos')).toEqual([{ root: '/w' }, { root: '/v' }]))
    act(() => useWorkspaceStore.setState({ root: null }))
    expect(useTodoStore.getState().todos).toEqual([])
  })
})

describe('TodoPage keeps the focus on the page when a row leaves it', () => {
  const list = (...ids: string[]) => ids.map((id, i) => todo({ id, title: id, order: i, done: id.startsWith('d') }))
  const focused = () => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.tagName

  const mount = async (todos: Todo[], handlers: Record<string, (a: Record<string, unknown>) => unknown>) => {
    mockCore({ list_todos: () => todos, ...handlers })
    render(
      <>
        <TodoPage />
        <ConfirmHost />
      </>,
    )
    await screen.findByLabelText(`编辑待办：${todos.find((t) => !t.done)?.title ?? todos[0].title}`)
    const done = screen.queryByRole('button', { name: /^已完成 \(/ })
    if (done) fireEvent.click(done)
  }
  const without = (todos: Todo[], id: string) => () => todos.filter((t) => t.id !== id)

  // Each case: the list, the todo deleted, and what has the focus afterwards.
  it.each([
    ['the next todo', list('a', 'b', 'c'), 'b', '编辑待办：c'],
    ['the one before, for the last', list('a', 'b', 'c'), 'c', '编辑待办：b'],
    ['the new-todo field, for the only one', list('a'), 'a', '新建待办标题'],
    ['the next finished todo', list('a', 'd1', 'd2'), 'd1', '标记为未完成'],
  ])('deleting a todo from the keyboard moves the focus to %s', async (_, todos, id, expected) => {
    await mount(todos, { remove_todo: without(todos, id) })
    const row = document.querySelector(`[data-window-key="${id}"]`)!
    const del = within(row as HTMLElement).getByRole('button', { name: '删除待办' })
    act(() => del.focus())
    fireEvent.click(del)
    await answerDialog(`确定删除待办「${id}」？此操作不可撤销。`, '确定')
    await waitFor(() => expect(document.querySelector(`[data-window-key="${id}"]`)).toBeNull())
    await waitFor(() => expect(focused()).toBe(expected))
    if (id === 'd1') expect(document.activeElement?.closest('[data-window-key="d2"]')).not.toBeNull()
  })

  it('ticking a todo off moves the focus to the next; a refused tick gives it back to the todo', async () => {
    let refuse = false
    const todos = list('a', 'b')
    await mount(todos, {
      toggle_todo: (args) => {
        if (refuse) throw '磁盘已满'
        return todos.map((t) => (t.id === args.id ? { ...t, done: true } : t))
      },
    })
    const tick = within(document.querySelector('[data-window-key="a"]') as HTMLElement).getByLabelText('标记为已完成')
    act(() => tick.focus())
    fireEvent.click(tick)
    await waitFor(() => expect(focused()).toBe('编辑待办：b'))

    refuse = true
    fireEvent.click(within(document.querySelector('[data-window-key="b"]') as HTMLElement).getByLabelText('标记为已完成'))
    await waitFor(() => expect(focused()).toBe('编辑待办：b'))
  })

  it('clearing the finished todos leaves the focus in the new-todo field', async () => {
    const todos = list('a', 'd1')
    await mount(todos, { clear_completed_todos: without(todos, 'd1') })
    const clear = screen.getByRole('button', { name: '清空已完成' })
    act(() => clear.focus())
    fireEvent.click(clear)
    await answerDialog('清空 1 条已完成待办？此操作不可撤销。', '确定')
    await waitFor(() => expect(screen.queryByRole('button', { name: '清空已完成' })).toBeNull())
    await waitFor(() => expect(focused()).toBe('新建待办标题'))
  })

  it.each([
    ['saved with Ctrl+Enter', { key: 'Enter', ctrlKey: true }],
    ['left with Escape', { key: 'Escape' }],
  ])('a row editor %s gives the focus back to its row', async (_, key) => {
    const todos = list('a', 'b')
    await mount(todos, { update_todo: () => todos.map((t) => (t.id === 'a' ? { ...t, title: 'a2' } : t)) })
    fireEvent.keyDown(screen.getByLabelText('编辑待办：a'), { key: 'Enter' })
    const field = screen.getByLabelText('编辑待办标题')
    await waitFor(() => expect(field).toHaveFocus())
    fireEvent.change(field, { target: { value: 'a2' } })
    fireEvent.keyDown(field, key)
    await waitFor(() => expect(screen.queryByLabelText('编辑待办标题')).toBeNull())
    await waitFor(() => expect(focused()).toMatch(/^编辑待办：a2?$/))
  })
})

describe('TodoPage with thousands of todos', () => {
  afterEach(() => vi.restoreAllMocks())
  const many = (n: number, done = false) =>
    Array.from({ length: n }, (_, i) => todo({ id: `${done ? 'd' : 'o'}${i}`, title: `${done ? '已办' : '待办'} ${i}`, order: i, done }))
  const ROW = 38 + 6 // a row as counted before it is measured, with the room below it
  const LIST_TOP = 200 // where the open list starts in the scrolled page

  /** Lays the page out as a browser would: a view of `height` px over the list, scrolled to the top. */
  const layout = (height: number) =>
    layOutWindow(document.querySelector<HTMLElement>('[data-slot="scroll-area-viewport"]')!, '[data-todo-list="open"]', height, LIST_TOP)
  const rows = () => [...document.querySelectorAll('[data-todo-list="open"] > li')]
  const titles = () => rows().map((li) => li.querySelector('[aria-label^="编辑待办："]')?.getAttribute('aria-label')?.slice(5))

  const mount = async (todos: Todo[]) => {
    mockCore({ list_todos: () => todos, update_todo: () => todos })
    render(<TodoPage />)
    await screen.findByLabelText('编辑待办：待办 0')
  }

  it('mounts only the rows in view, however long the list, and follows the scrolling', async () => {
    await mount([...many(2000), ...many(500, true)])
    const view = layout(600)
    expect(screen.getByRole('heading')).toHaveTextContent('待办(2000)')
    expect(rows().length).toBeLessThan(40)
    expect(document.querySelectorAll('*').length).toBeLessThan(3000)
    // The box is as tall as the whole list, so the scroll bar tells where one is.
    expect(parseFloat(document.querySelector<HTMLElement>('[data-todo-list="open"]')!.style.height)).toBeGreaterThan(1999 * ROW)

    view.scrollTo(LIST_TOP + 1000 * ROW)
    expect(titles()).toContain('待办 1000')
    expect(titles()).toContain('待办 1012')
    expect(titles()).not.toContain('待办 500')
    expect(rows().length).toBeLessThan(40)
    const row1000 = rows().find((li) => li.textContent?.includes('待办 1000'))! as HTMLElement
    expect(parseFloat(row1000.style.top)).toBe(1000 * ROW)

    // The finished section is windowed too.
    fireEvent.click(screen.getByRole('button', { name: /已完成 \(500\)/ }))
    expect(document.querySelectorAll('[data-todo-list="done"] > li').length).toBeLessThan(40)
    expect(document.querySelectorAll('*').length).toBeLessThan(3000)
  })

  it('Tab walks every row in order, each focused row scrolled into view, with few rows mounted', async () => {
    const n = 80
    await mount(many(n))
    const view = layout(400)
    /** Moves the focus as Tab does: to the next focusable element in document order. */
    const tab = () => {
      const all = [...document.querySelectorAll<HTMLElement>('button:not([disabled]), textarea:not([disabled]), [tabindex="0"]')]
      act(() => all[all.indexOf(document.activeElement as HTMLElement) + 1]?.focus())
    }
    act(() => screen.getAllByLabelText('标记为已完成')[0].focus())
    const seen: string[] = []
    for (let step = 0; step < n * 5 && document.activeElement?.closest('[data-todo-list]'); step++) {
      const label = document.activeElement?.getAttribute('aria-label') ?? ''
      if (label.startsWith('编辑待办：')) {
        const i = Number(label.slice('编辑待办：待办 '.length))
        seen.push(label.slice(5))
        // The focused row lies whole inside the view.
        const top = LIST_TOP + i * ROW
        expect(top).toBeGreaterThanOrEqual(view.scrollTop())
        expect(top + ROW - 6).toBeLessThanOrEqual(view.scrollTop() + 400)
        expect(rows().length).toBeLessThan(40)
      }
      tab()
    }
    expect(seen).toEqual(many(n).map((t) => t.title))
  })

  it('a focused row scrolled far out of the view stays focused in the page; Tab and Shift+Tab go on from it, into view', async () => {
    await mount(many(300))
    const view = layout(400)
    const focusedTitle = () => document.activeElement?.getAttribute('aria-label')
    const inView = (i: number) => {
      expect(LIST_TOP + i * ROW).toBeGreaterThanOrEqual(view.scrollTop())
      expect(LIST_TOP + i * ROW + ROW - 6).toBeLessThanOrEqual(view.scrollTop() + 400)
    }
    /** Presses Tab (Shift+Tab) until the focus is on a todo's title; answers its number. */
    const tabToTitle = (back = false) => {
      do pressTab(back)
      while (!focusedTitle()?.startsWith('编辑待办：'))
      return Number(focusedTitle()!.slice('编辑待办：待办 '.length))
    }
    act(() => screen.getByLabelText('编辑待办：待办 0').focus())
    // Across the window's edge: the view holds about nine rows.
    for (let i = 1; i <= 12; i++) expect(tabToTitle()).toBe(i)
    inView(12)
    // The wheel takes the view far away; the focused row stays in the page, focused.
    view.scrollTo(LIST_TOP + 200 * ROW)
    expect(focusedTitle()).toBe('编辑待办：待办 12')
    expect(document.activeElement!.isConnected).toBe(true)
    expect(tabToTitle()).toBe(13)
    inView(13)
    view.scrollTo(LIST_TOP + 250 * ROW)
    expect(focusedTitle()).toBe('编辑待办：待办 13')
    expect(tabToTitle(true)).toBe(12)
    inView(12)
    expect(rows().length).toBeLessThan(40)
  })

  it('a row being edited keeps its text while scrolled away; focus mode opens from a row far down', async () => {
    await mount(many(2000))
    const view = layout(600)
    fireEvent.doubleClick(screen.getByLabelText('编辑待办：待办 3'))
    fireEvent.change(screen.getByLabelText('编辑待办标题'), { target: { value: '待办 3（改）' } })
    view.scrollTo(LIST_TOP + 1500 * ROW)
    expect(screen.getByLabelText('编辑待办标题')).toHaveValue('待办 3（改）')
    expect(rows().length).toBeLessThan(40)

    fireEvent.click(screen.getByLabelText('在专注模式中编辑：待办 1501'))
    expect(useNavStore.getState()).toMatchObject({ focusModeOpen: true, focusTodoId: 'o1501' })
  })
})
