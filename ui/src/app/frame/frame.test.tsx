import { act, fireEvent, render, screen, within } from '@/test/render'
import { beforeEach, describe, expect, it } from 'vitest'
import { flush, mockCore } from '@/test/mockCore'
import { useNavStore } from '@/stores/navStore'
import { useTodoStore } from '@/stores/todoStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { NavRail } from './NavRail'
import { StatusBar } from './StatusBar'
import { TitleBar } from './TitleBar'

const A = { root: '/a', name: 'A' }
const B = { root: '/b', name: 'B' }
const C = { root: '/c', name: 'C' }

beforeEach(() => {
  useWorkspaceStore.setState(useWorkspaceStore.getInitialState())
  useNavStore.setState(useNavStore.getInitialState())
  useTodoStore.setState({ todos: [] })
})

const options = () =>
  within(screen.getByRole('combobox', { name: '切换到其它工作区' }))
    .getAllByRole('option')
    .map((o) => o.textContent)

describe('TitleBar workspace group', () => {
  it.each([
    ['only the open workspace', [A], null],
    ['the open one and another', [A, B], ['最近…', 'B']],
    ['open workspace not in the list', [B, C], ['最近…', 'B', 'C']],
  ])('%s', async (_, recent, want) => {
    mockCore()
    useWorkspaceStore.setState({ root: '/a', name: 'A', recent })
    render(<TitleBar />)
    await act(flush)
    if (want === null) expect(screen.queryByRole('combobox')).toBeNull()
    else expect(options()).toEqual(want)
  })

  it('choosing a recent entry opens it and the list shows 最近… again', async () => {
    const core = mockCore({ open_workspace: () => ({ root: '/b', configPath: 'x', name: 'B' }), read_recent_workspaces: () => [A, B] })
    useWorkspaceStore.setState({ root: '/a', name: 'A', recent: [A, B] })
    render(<TitleBar />)
    const select = screen.getByRole('combobox') as HTMLSelectElement
    await act(async () => fireEvent.change(select, { target: { value: '/b' } }))
    expect(core.callsOf('open_workspace')).toEqual([{ path: '/b' }])
    expect(select.value).toBe('')
  })

  it('a workspace without a name shows 打开工作区; the status bar is empty but present', async () => {
    mockCore()
    useWorkspaceStore.setState({ root: '/injected', name: null })
    render(
      <>
        <TitleBar />
        <StatusBar />
      </>,
    )
    await act(flush)
    expect(screen.getByRole('button', { name: '打开工作区' })).toBeInTheDocument()
    expect(screen.queryByTitle('切换工作区')).toBeNull()
    expect(screen.getByTestId('status-bar')).toHaveTextContent('')
    expect(screen.getByRole('button', { name: '专注模式' })).toBeEnabled()
  })
})

describe('TitleBar window buttons', () => {
  it('close destroys directly; focus mode needs a workspace', async () => {
    const core = mockCore()
    render(<TitleBar />)
    await act(flush)
    const focus = screen.getByRole('button', { name: '专注模式' })
    expect(focus).toBeDisabled()
    expect(focus).toHaveAttribute('title', '先打开工作区后使用专注模式')
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '关闭' })))
    expect(core.names()).toContain('plugin:window|destroy')
    expect(core.names()).not.toContain('plugin:window|close')
    expect(core.names()).not.toContain('plugin:window|start_dragging')
  })

  it('the maximise label follows a resize notification', async () => {
    let maximized = false
    const core = mockCore({ 'plugin:window|is_maximized': () => maximized })
    render(<TitleBar />)
    await act(flush)
    expect(screen.getByRole('button', { name: '最大化' })).toBeInTheDocument()
    maximized = true
    await act(async () => core.dispatch('window-resized', { width: 1, height: 1 }))
    await act(flush)
    expect(screen.getByRole('button', { name: '还原' })).toBeInTheDocument()
  })

  it('pin toggles stay-on-top and keeps the state when setting fails', async () => {
    let fail = false
    const core = mockCore({
      'plugin:window|is_always_on_top': () => false,
      'plugin:window|set_always_on_top': () => (fail ? Promise.reject('no') : null),
    })
    render(<TitleBar />)
    await act(flush)
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '置顶窗口' })))
    await act(flush)
    expect(core.callsOf('plugin:window|set_always_on_top')).toEqual([{ value: true }])
    fail = true
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '取消置顶' })))
    await act(flush)
    expect(screen.getByRole('button', { name: '取消置顶' })).toBeInTheDocument()
  })
})

describe('NavRail', () => {
  const todos = (open: number) =>
    useTodoStore.setState({
      todos: [...Array.from({ length: open }, (_, i) => ({ id: `o${i}`, title: 't', done: false })), { id: 'd', title: 't', done: true }],
    })

  it.each([
    [0, null, '待办'],
    [99, '99', '待办（99 项未完成）'],
    [100, '99+', '待办（100 项未完成）'],
  ])('%i open todos', (open, badge, tooltip) => {
    todos(open)
    render(<NavRail active="record" onSelect={() => {}} onOpenSettings={() => {}} />)
    expect(screen.queryByTestId('todo-badge')?.textContent ?? null).toBe(badge)
    expect(screen.getByTitle(tooltip)).toBeInTheDocument()
  })

  it('selects pages in order and opens the settings', () => {
    const picked: string[] = []
    let settings = 0
    render(<NavRail active="goal" onSelect={(p) => picked.push(p)} onOpenSettings={() => settings++} />)
    for (const label of ['日志', '目标', '看板', '图谱', '待办']) fireEvent.click(screen.getByTitle(label))
    fireEvent.click(screen.getByTitle('设置'))
    expect(picked).toEqual(['record', 'goal', 'board', 'graph', 'todo'])
    expect(settings).toBe(1)
    expect(screen.getByTitle('目标')).toHaveAttribute('aria-current', 'page')
  })
})
