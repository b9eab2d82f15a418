import { act, fireEvent, render, screen, waitFor } from '@/test/render'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { ErrorBoundary } from '@/components/ErrorBoundary'
import { Toaster } from '@/components/ui/toaster'
import { notify } from '@/lib/notify'
import { flush, later, mockCore, testTransport } from '@/test/mockCore'
import { useLlmTaskStore } from '@/stores/llmTaskStore'
import { useTodoStore } from '@/stores/todoStore'
import type { Todo } from '@/lib/commands'
import { useNavStore } from '@/stores/navStore'
import { useUpdateStore } from '@/stores/updateStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import App from './App'
import { openWorkspaceAtPath } from './actions/openWorkspace'

// The journal page is replaced by a stand-in that can be told to fail while rendering.
const pageBreaks = vi.hoisted(() => ({ on: false }))
vi.mock('@/views/journal/JournalPage', () => ({
  default: () => {
    if (pageBreaks.on) throw new Error('page broke')
    return <div data-page="record">日志</div>
  },
}))

const meta = (root: string, name: string) => ({ root, configPath: `${root}/.system/config.toml`, name })

function core(extra = {}) {
  return mockCore({
    read_recent_workspaces: () => [],
    check_for_app_update: () => ({ hasUpdate: false, currentVersion: '0.1.5', latestVersion: '0.1.5', manifest: null }),
    open_workspace: (a) => meta(String(a.path), 'w'),
    ...extra,
  })
}

function mountApp() {
  return render(
    <>
      <Toaster />
      <ErrorBoundary>
        <App />
      </ErrorBoundary>
    </>,
  )
}

beforeEach(() => {
  useWorkspaceStore.setState(useWorkspaceStore.getInitialState())
  useNavStore.setState(useNavStore.getInitialState())
  useUpdateStore.setState(useUpdateStore.getInitialState())
  useLlmTaskStore.getState().reset()
})

describe('App', () => {
  it('starts on the welcome page, loads the recent list and checks for updates once', async () => {
    const c = core()
    mountApp()
    await act(flush)
    expect(screen.getByRole('button', { name: /打开 \/ 新建工作区…/ })).toBeInTheDocument()
    expect(c.names().filter((n) => n === 'check_for_app_update')).toHaveLength(1)
    expect(c.names()).toContain('read_recent_workspaces')
  })

  it('opening from the welcome page swaps in the frame with the toast', async () => {
    const c = core({ 'plugin:dialog|open': () => '/tmp/ws' })
    mountApp()
    fireEvent.click(screen.getByRole('button', { name: /打开 \/ 新建工作区…/ }))
    expect(await screen.findByText('已打开工作区: w')).toBeInTheDocument()
    expect(c.callsOf('plugin:dialog|open')).toEqual([{ directory: true, multiple: false }])
    expect(c.callsOf('open_workspace')).toEqual([{ path: '/tmp/ws' }])
    expect(screen.getByTitle('日志')).toBeInTheDocument()
    expect(screen.getByTestId('status-bar')).toHaveTextContent('w')
  })

  it('the welcome page says the workspace is opening while the folder is read', async () => {
    const opened = later()
    core({ 'plugin:dialog|open': () => '/tmp/ws', open_workspace: opened.handler })
    mountApp()
    fireEvent.click(screen.getByRole('button', { name: /打开 \/ 新建工作区…/ }))
    const busy = await screen.findByRole('button', { name: /正在打开工作区…/ })
    expect(busy).toBeDisabled()
    await act(async () => opened.answer(meta('/tmp/ws', 'w')))
    expect(await screen.findByText('已打开工作区: w')).toBeInTheDocument()
  })

  it('announces its close listener, and a close request destroys the window', async () => {
    const c = core()
    mountApp()
    await act(flush)
    expect(c.callsOf('plugin:event|emit')).toContainEqual({ event: 'close-requested-listening', payload: null })
    await act(async () => c.dispatch('close-requested', null))
    await act(flush)
    expect(c.names()).toContain('plugin:window|destroy')
  })

  it('applies llm-progress while focus mode is on and shows the panel when the frame returns', async () => {
    const c = core()
    mountApp()
    await act(flush)
    act(() => useNavStore.getState().enterFocusMode())
    expect(screen.queryByText('Tesselog')).toBeNull()
    act(() =>
      c.dispatch('llm-progress', {
        runId: 'r', taskId: 'report_daily', feature: 'report', phase: 'calling', status: 'running',
        message: 'm', timestamp: 1, parentRunId: null, detail: null, progress: null, version: null,
      }),
    )
    expect(useLlmTaskStore.getState().tasks).toHaveLength(1)
    expect(screen.queryByRole('status', { name: 'LLM 任务进度' })).toBeNull()
    act(() => useNavStore.getState().exitFocusMode())
    expect(screen.getByRole('status', { name: 'LLM 任务进度' })).toHaveTextContent('日报')
  })

  it('keeps the settings overlay across closing and opening a workspace', async () => {
    core()
    mountApp()
    await act(() => openWorkspaceAtPath(testTransport, '/a'))
    fireEvent.click(screen.getByTitle('设置'))
    // The settings page is loaded on first use.
    await waitFor(() => expect(document.querySelector('[data-page="settings"]')).not.toBeNull(), { timeout: 10_000 })
    fireEvent.click(screen.getByTitle('关闭当前工作区（回到欢迎页）'))
    expect(document.querySelector('[data-page="settings"]')).toBeNull()
    await act(() => openWorkspaceAtPath(testTransport, '/b'))
    expect(document.querySelector('[data-page="settings"]')).not.toBeNull()
  })

  it('every store of a workspace starts afresh when it closes or another one opens', async () => {
    const c = core()
    mountApp()
    await act(() => openWorkspaceAtPath(testTransport, '/a'))
    const progress = (runId: string, status: string) =>
      c.dispatch('llm-progress', {
        runId, taskId: 'organize', feature: 'organize', phase: 'calling', status,
        message: 'm', timestamp: 1, parentRunId: null, detail: null, progress: null, version: null,
      })
    const fillA = () =>
      act(() => {
        useTodoStore.setState({ todos: [{ id: 't1', title: 'A 的待办', done: false } as Todo] })
        useNavStore.getState().setPageParam('selectedNode', { kind: 'month', value: '2025-11' })
        progress('fresh-failed', 'error')
        progress('fresh-running', 'running')
      })
    const switches: (() => Promise<unknown>)[] = [
      () => openWorkspaceAtPath(testTransport, '/b'),
      async () => useWorkspaceStore.getState().closeWorkspace(),
    ]
    for (const next of switches) {
      fillA()
      expect(screen.getByRole('status', { name: 'LLM 任务进度' })).toBeInTheDocument()
      await act(async () => {
        await next()
      })
      expect(useTodoStore.getState().todos).toEqual([])
      expect(useNavStore.getState().pageParams).toEqual({})
      expect(useLlmTaskStore.getState().tasks).toEqual([])
      expect(screen.queryByRole('status', { name: 'LLM 任务进度' })).toBeNull()
      // The old workspace's run that was still going reports its end: not shown here.
      act(() => progress('fresh-running', 'error'))
      expect(useLlmTaskStore.getState().tasks).toEqual([])
    }
  })

  it('a render error replaces the whole frame, title bar included; toasts still show', async () => {
    core()
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    pageBreaks.on = true
    mountApp()
    await act(() => openWorkspaceAtPath(testTransport, '/a'))
    expect(screen.getByRole('heading', { name: 'Application Error' })).toBeInTheDocument()
    expect(screen.getByText(/Error: page broke/)).toBeInTheDocument()
    expect(screen.getByText('Please refresh the page to retry, or check the console for more details.')).toBeInTheDocument()
    expect(screen.queryByRole('button', { name: '最小化' })).toBeNull()
    expect(errors.mock.calls.some((c) => c[0] === '[ErrorBoundary] render error:')).toBe(true)
    act(() => {
      notify.info('still here')
    })
    await waitFor(() => expect(screen.getByText('still here')).toBeInTheDocument())
    pageBreaks.on = false
    errors.mockRestore()
  })
})
