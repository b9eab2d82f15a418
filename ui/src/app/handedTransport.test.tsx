// The views call over the transport handed down to them, never over the window's:
// with a transport of the test's own in the provider, every call reaches it, both
// a view's own reads and the actions it runs.
import { fireEvent, render, screen, waitFor } from '@/test/render'
import type { ReactElement } from 'react'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createTransport, TransportProvider } from '@/lib/ipc'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { mockCore } from '@/test/mockCore'
import { WelcomeScreen } from '@/app/welcome/WelcomeScreen'
import GoalsPage from '@/views/goals/GoalsPage'
import { AboutSettings } from '@/views/settings/AboutSettings'
import TodoPage from '@/views/todo/TodoPage'

const ANSWERS: Record<string, unknown> = {
  list_todos: [],
  add_todo: [],
  read_recent_workspaces: [],
  get_goal_board: { goals: [], unassigned: [] },
  read_ai_behavior: {},
  cmd_get_app_info: { name: 'Tesselog', version: '1.0.0' },
}

/** A transport of the test's own: it records each call's name and answers from ANSWERS. */
function handedTransport() {
  const names: string[] = []
  const postMessage = vi.fn(async (message: string) => {
    const { cmd } = JSON.parse(message) as { cmd: string }
    names.push(cmd)
    return JSON.stringify({ ok: true, value: ANSWERS[cmd] ?? null })
  })
  return { transport: createTransport({ post: () => ({ postMessage }) }), names }
}

beforeEach(() => useWorkspaceStore.setState({ ...useWorkspaceStore.getInitialState(), root: '/w' }))

describe('the transport handed down', () => {
  it.each<[string, string | null, () => ReactElement, string]>([
    ['the todo page', '/w', () => <TodoPage />, 'list_todos'],
    ['the goals page', '/w', () => <GoalsPage />, 'get_goal_board'],
    ['the welcome page', null, () => <WelcomeScreen onOpen={() => {}} />, 'read_recent_workspaces'],
    ['the about settings', '/w', () => <AboutSettings />, 'cmd_get_app_info'],
  ])('%s reads over it', async (_name, root, view, first) => {
    useWorkspaceStore.setState({ root })
    const windowCore = mockCore({})
    const handed = handedTransport()
    render(<TransportProvider value={handed.transport}>{view()}</TransportProvider>)
    await waitFor(() => expect(handed.names).toContain(first))
    expect(windowCore.calls).toEqual([])
  })

  it("a page's action runs over it", async () => {
    const windowCore = mockCore({})
    const handed = handedTransport()
    render(
      <TransportProvider value={handed.transport}>
        <TodoPage />
      </TransportProvider>,
    )
    await waitFor(() => expect(handed.names).toEqual(['list_todos']))
    fireEvent.change(screen.getByLabelText('新建待办标题'), { target: { value: '买菜' } })
    fireEvent.click(screen.getByLabelText('添加待办'))
    await waitFor(() => expect(handed.names).toEqual(['list_todos', 'add_todo']))
    expect(windowCore.calls).toEqual([])
  })
})
