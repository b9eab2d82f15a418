// Opening a workspace and choosing a page, with the real pages: which reads go
// out, when, and how often.
import { act, fireEvent, render, screen, waitFor } from '@/test/render'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { isReadCommand } from '@/lib/readAhead'
import { localDate } from '@/lib/dates'
import { flush, mockCore, type Handler } from '@/test/mockCore'
import { useNavStore } from '@/stores/navStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import App from './App'

const ROOT = '/home/u/日志'
const today = localDate()
const [ty, tm, td] = today.split('-').map(Number)
const PAGE_READS = ['list_year_month_day_tree', 'list_records_by_date', 'read_ai_behavior', 'read_draft']

function core(extra: Record<string, Handler> = {}) {
  return mockCore({
    'plugin:dialog|open': () => ROOT,
    read_recent_workspaces: () => [],
    check_for_app_update: () => ({ hasUpdate: false, currentVersion: '0.1.5', latestVersion: '0.1.5', manifest: null }),
    open_workspace: (a) => ({ root: String(a.path), configPath: `${String(a.path)}/.system/config.toml`, name: '日志' }),
    list_year_month_day_tree: () => ({ years: [{ year: ty, months: [{ month: tm, days: [{ day: td, count: 1 }] }] }] }),
    list_records_by_date: () => [],
    read_ai_behavior: () => ({ enableOrganize: true, enableRecommend: true, enableReportAi: true }),
    read_draft: () => '昨天没写完的草稿',
    get_topic_board: () => ({ topics: [], unclassified: [] }),
    list_monthly_summaries: () => [],
    ...extra,
  })
}

beforeEach(() => {
  // Closing the workspace also empties the page's editor store, as it does in the app.
  useWorkspaceStore.setState(useWorkspaceStore.getInitialState())
  useNavStore.setState(useNavStore.getInitialState())
  Element.prototype.scrollIntoView = vi.fn()
  // An answer sent ahead is taken only within a few seconds of its arrival; the
  // clock stands still here, since a loaded machine may take longer than that to
  // build a page.
  vi.useFakeTimers({ toFake: ['performance'] })
})
afterEach(() => vi.useRealTimers())

// Opening builds the whole frame and the journal, whose code is loaded on demand: on
// a loaded machine that takes longer than a usual wait.
const OPENED = { timeout: 60_000 }

async function openFromWelcome() {
  fireEvent.click(await screen.findByRole('button', { name: /打开 \/ 新建工作区…/ }, OPENED))
  await screen.findByRole('treeitem', { name: new RegExp(`^${td} 日`) }, OPENED)
  await screen.findByDisplayValue('昨天没写完的草稿', {}, OPENED)
  await act(flush)
}

describe('opening a workspace', () => {
  it("sends the journal's reads together with the recent list, each once, and writes nothing", async () => {
    // What had gone out when the recent list was asked for after the open.
    let sentBeforeRecent: string[] | null = null
    const c = core({
      read_recent_workspaces: () => {
        if (c.names().includes('open_workspace')) sentBeforeRecent ??= c.names().slice(c.names().indexOf('open_workspace') + 1)
        return []
      },
    })
    render(<App />)
    await act(flush)
    await openFromWelcome()

    // The page's reads left the moment the open answered, before React drew the page.
    expect(new Set(sentBeforeRecent)).toEqual(new Set([...PAGE_READS, 'read_recent_workspaces']))
    // The page took those answers instead of asking again.
    for (const cmd of PAGE_READS) expect(c.names().filter((n) => n === cmd)).toHaveLength(1)
    expect(c.callsOf('list_records_by_date')).toEqual([{ root: ROOT, date: today }])
    // Nothing but the open itself (which updates the program's recent list) may change data.
    const opened = c.names().slice(c.names().indexOf('open_workspace'))
    expect(opened.filter((n) => !isReadCommand(n))).toEqual(['open_workspace'])
  })

  it('choosing the graph asks for it at once, and the canvas takes that answer', async () => {
    const c = core({ get_graph: () => ({ nodes: [], edges: [] }), get_goal_board: () => ({ goals: [] }) })
    render(<App />)
    await act(flush)
    await openFromWelcome()
    act(() => useNavStore.getState().setPage('graph'))
    expect(c.callsOf('get_graph')).toEqual([{ root: ROOT }])
    await waitFor(() => expect(c.callsOf('get_graph_insights')).toHaveLength(1))
    expect(c.callsOf('get_graph')).toHaveLength(1)
    expect(c.callsOf('get_goal_board')).toHaveLength(1)
  })

  it('choosing the board asks for it at once, and the page takes that answer', async () => {
    const c = core()
    render(<App />)
    await act(flush)
    await openFromWelcome()
    act(() => useNavStore.getState().setPage('board'))
    expect(c.callsOf('get_topic_board')).toEqual([{ root: ROOT }])
    await screen.findByText('主题看板')
    await act(flush)
    await waitFor(() => expect(c.callsOf('list_monthly_summaries')).toHaveLength(1))
    expect(c.callsOf('get_topic_board')).toHaveLength(1)
    expect(c.callsOf('read_ai_behavior')).toHaveLength(2) // the journal's, then the board's
  })
  it('choosing 待办 asks for the list before the page is drawn, and the page takes that answer', async () => {
    let pageDrawn: boolean | null = null
    const c = core({
      list_todos: () => {
        pageDrawn ??= document.querySelector('[data-page="todo"]') !== null
        return [{ id: 'a', title: '买菜', done: false, createdAt: '2026-01-01T08:00:00Z', updatedAt: '2026-01-01T08:00:00Z', completedAt: null, order: 0, content: null }]
      },
    })
    render(<App />)
    await act(flush)
    await openFromWelcome()
    act(() => useNavStore.getState().setPage('todo'))
    await screen.findByLabelText('编辑待办：买菜')
    expect(pageDrawn).toBe(false)
    expect(c.callsOf('list_todos')).toEqual([{ root: ROOT }])
  })
})
