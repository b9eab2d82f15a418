import { waitFor } from '@/test/render'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mockCore, type Handler, testTransport } from '@/test/mockCore'
import { useNavStore } from '@/stores/navStore'
import { useDraftStore } from '@/stores/draftStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { editRecord } from '@/views/journal/actions/editRecord'
import { loadDraft } from '@/views/journal/actions/loadDraft'
import { createDebugBridge, POLL_INTERVAL_MS, type DebugBridge } from './debugBridge'

// The test's own transport, which mockCore answers.
const T = testTransport

const enabled = { read_debug_server_config: () => ({ enable: true, port: 9881 }) }
const quiet = { push_debug_state: () => null, push_debug_log: () => null, set_app_ready: () => null }

function core(extra: Record<string, Handler> = {}) {
  return mockCore({ ...enabled, ...quiet, get_pending_commands: () => [], read_recent_workspaces: () => [], ...extra })
}

const lastState = (c: ReturnType<typeof mockCore>) => {
  const pushes = c.callsOf('push_debug_state')
  return JSON.parse(String(pushes[pushes.length - 1].payload)) as Record<string, Record<string, unknown>>
}

let bridge: DebugBridge

beforeEach(() => {
  bridge = createDebugBridge(testTransport)
  useNavStore.setState({ activePage: 'record', settingsOpen: false, pageParams: {} })
  // Closing the workspace also empties the page's editor store, as it does in the app.
  useWorkspaceStore.setState({ root: null, name: null, configPath: null, meta: null, dataVersion: 0 })
})

afterEach(() => {
  bridge.stop()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('activation', () => {
  it.each([
    ['disabled', () => ({ enable: false, port: 9881 }), '[debug-bridge] debug server disabled by config; bridge inactive'],
    ['rejected', () => Promise.reject('boom'), '[debug-bridge] failed to read debug config; bridge inactive'],
  ])('stays inactive when the config is %s', async (_, reply, line) => {
    vi.useFakeTimers()
    const out = vi.spyOn(console, 'log').mockImplementation(() => {})
    const c = core({ read_debug_server_config: reply })
    await bridge.start()
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS * 3)
    useNavStore.getState().setPage('graph')
    expect(out).toHaveBeenCalledWith(line)
    expect(c.names()).toEqual(['read_debug_server_config'])
  })

  it('pushes, declares readiness, then polls every 500 ms; starts once', async () => {
    vi.useFakeTimers()
    const c = core()
    await bridge.start()
    await bridge.start()
    await vi.advanceTimersByTimeAsync(0)
    expect(c.names()).toEqual(['read_debug_server_config', 'push_debug_state', 'set_app_ready'])
    expect(c.callsOf('set_app_ready')).toEqual([{ ready: true }])
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS - 1)
    expect(c.callsOf('get_pending_commands')).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(c.callsOf('get_pending_commands')).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS * 2)
    expect(c.callsOf('get_pending_commands')).toHaveLength(3)
    useNavStore.getState().openSettings()
    expect(lastState(c).ui).toEqual({ activePage: 'record', settingsOpen: true, goalViewMode: null })
  })

  it('carries out a polled batch in order and survives a rejected poll', async () => {
    vi.useFakeTimers()
    let tick = 0
    const c = core({
      get_pending_commands: () => {
        tick += 1
        if (tick === 1) return Promise.reject('queue broke')
        if (tick === 2)
          return [
            { command: 'set_view', payload: '{"view":"graph"}' },
            { command: 'open_settings', payload: '{}' },
          ]
        return []
      },
    })
    await bridge.start()
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS * 2)
    expect(useNavStore.getState()).toMatchObject({ activePage: 'graph', settingsOpen: true })
    expect(lastState(c).ui).toEqual({ activePage: 'graph', settingsOpen: true, goalViewMode: 'graph' })
  })

  it('declares the page not ready when it unloads, and a stopped bridge does nothing more', async () => {
    const c = core()
    await bridge.start()
    window.dispatchEvent(new Event('beforeunload'))
    await waitFor(() => expect(c.callsOf('set_app_ready')).toEqual([{ ready: true }, { ready: false }]))
    vi.useFakeTimers()
    bridge.stop()
    const polls = c.callsOf('get_pending_commands').length
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS * 3)
    useNavStore.getState().openSettings()
    window.dispatchEvent(new Event('beforeunload'))
    expect(c.callsOf('get_pending_commands')).toHaveLength(polls)
    expect(c.callsOf('set_app_ready')).toHaveLength(2)
  })

  it('a bridge stopped while it reads its settings never starts', async () => {
    vi.useFakeTimers()
    const c = core()
    const starting = bridge.start()
    bridge.stop()
    await starting
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS * 3)
    expect(c.names()).toEqual(['read_debug_server_config'])
  })
})

describe('state snapshot', () => {
  it('has its groups and keys in the fixed order', () => {
    useWorkspaceStore.setState({ root: '/w', name: 'W', dataVersion: 3 })
    useNavStore.setState({ activePage: 'goal', pageParams: { goalViewMode: 'list' } })
    expect(JSON.stringify(bridge.buildSnapshot())).toBe(
      '{"workspace":{"opened":true,"root":"/w","name":"W","dataVersion":3},' +
        '"ui":{"activePage":"goal","settingsOpen":false,"goalViewMode":"list"},' +
        '"record":{"hasDraft":false,"draftPreview":"","organizing":false,"topicsCount":0,"hasOrganizeResult":false,' +
        '"organizeTitle":null,"organizeGoal":null,"organizeSuggestedGoal":null,"organizeTopics":[],' +
        '"organizeRatings":null,"editMode":false,"editTargetFilename":null},' +
        '"review":{"reportStatus":"none","reportProvenance":null,"reportPattern":null},' +
        '"goal":{"recommendCount":-1,"extractStatus":"none","extractTopics":-1,"extractEdges":-1,' +
        '"extractedNames":[],"goalSuggestStatus":"none","goalSuggestNames":[],"goalSuggestTopics":[]}}',
    )
  })
})

describe('pending commands', () => {
  const nav = () => {
    const s = useNavStore.getState()
    return { page: s.activePage, settings: s.settingsOpen, params: s.pageParams }
  }

  it.each([
    ['set_view', '{"view":"board"}', { page: 'board' }],
    ['set_view', '{"path":"todo"}', { page: 'todo' }],
    ['set_view', '{"view":"nowhere","path":"goal"}', { page: 'record' }],
    ['set_view', '{"view":"settings"}', { settings: true }],
    ['navigate', '{"view":"settings"}', { page: 'record', settings: false }],
    ['navigate', '{"view":"graph"}', { page: 'graph' }],
    ['set_goal_view', '{}', { page: 'board' }],
    ['set_goal_view', 'not json', { page: 'board' }],
    ['set_goal_view', '{"mode":"list"}', { page: 'goal' }],
    ['set_goal_view', '{"mode":"graph"}', { page: 'graph' }],
    ['set_goal_view', '{"mode":"tree"}', { page: 'todo' }],
    ['edit_record', '{"filename":"a.md"}', { page: 'record', params: { editFilename: 'a.md' } }],
    ['edit_record', '{"filename":""}', { page: 'todo', params: {} }],
    ['open_settings', '{}', { settings: true }],
    ['close_settings', '{}', { settings: false }],
  ])('%s %s', async (command, payload, expected) => {
    mockCore(quiet)
    useNavStore.setState({ activePage: command === 'set_view' || command === 'navigate' ? 'record' : 'todo' })
    if (command === 'close_settings') useNavStore.setState({ settingsOpen: true })
    await bridge.runPendingCommand({ command, payload })
    expect(nav()).toMatchObject(expected)
  })

  it('opens a workspace the way a user does, and injects one without a command', async () => {
    const c = core({ open_workspace: (a) => ({ root: String(a.path), name: 'opened', configPath: 'c' }) })
    await bridge.runPendingCommand({ command: 'open_workspace', payload: '{"path":""}' })
    expect(c.callsOf('open_workspace')).toEqual([])
    await bridge.runPendingCommand({ command: 'open_workspace', payload: '{"path":"/ws"}' })
    expect(useWorkspaceStore.getState()).toMatchObject({ root: '/ws', name: 'opened' })

    await bridge.runPendingCommand({ command: 'inject_workspace', payload: '{"root":"/other","name":"","configPath":"/other/c"}' })
    expect(useWorkspaceStore.getState()).toMatchObject({ root: '/other', name: null, configPath: '/other/c', meta: null })
    await bridge.runPendingCommand({ command: 'inject_workspace', payload: '{"name":"x"}' })
    expect(useWorkspaceStore.getState().root).toBe('/other')
    expect(c.callsOf('open_workspace')).toHaveLength(1)
  })

  it('logs what it only records, and what it does not know', async () => {
    const c = core()
    await bridge.runPendingCommand({ command: 'shift_month', payload: '{"delta":-1}' })
    await bridge.runPendingCommand({ command: 'select_calendar_day', payload: 'null' })
    await bridge.runPendingCommand({ command: 'organize', payload: '{}' })
    await bridge.runPendingCommand({ command: 'fly', payload: '{}' })
    expect(c.callsOf('push_debug_log')).toEqual([
      { entry: { level: 'info', source: 'debug-bridge', action: 'shift_month', status: 'logged', detail: '{"delta":-1}' } },
      { entry: { level: 'info', source: 'debug-bridge', action: 'select_calendar_day', status: 'logged', detail: '{}' } },
      { entry: { level: 'warn', source: 'debug-bridge', action: 'organize-no-workspace', status: 'ignored' } },
      { entry: { level: 'warn', source: 'debug-bridge', action: 'unknown-command', status: 'ignored', detail: 'fly' } },
    ])
  })

  it('drives the draft: set_draft writes it, organize runs, dismiss_organize drops the panel; the snapshot follows', async () => {
    const reply = { title: '整理标题', content: '整理后', ratings: { focus: 4 }, goal: null, suggestedGoal: '课题', topics: ['接口'] }
    const c = core({ write_draft: () => null, ai_organize: () => reply })
    useWorkspaceStore.setState({ root: '/w' })
    useDraftStore.setState({ draftLoaded: true })
    await bridge.runPendingCommand({ command: 'set_draft', payload: '{"draft":"写了接口文档"}' })
    expect(c.callsOf('write_draft')).toEqual([{ root: '/w', content: '写了接口文档' }])
    await bridge.runPendingCommand({ command: 'organize', payload: '{}' })
    await waitFor(() => expect(useDraftStore.getState().organizeResult).toEqual(reply))
    expect(bridge.buildSnapshot().record).toEqual({
      hasDraft: true,
      draftPreview: '整理后',
      organizing: false,
      topicsCount: 1,
      hasOrganizeResult: true,
      organizeTitle: '整理标题',
      organizeGoal: '课题',
      organizeSuggestedGoal: '课题',
      organizeTopics: ['接口'],
      organizeRatings: { focus: 4 },
      editMode: false,
      editTargetFilename: null,
    })
    await bridge.runPendingCommand({ command: 'dismiss_organize', payload: '{}' })
    expect(useDraftStore.getState().organizeResult).toBeNull()
    await bridge.runPendingCommand({ command: 'set_draft', payload: 'not json' })
    expect(useDraftStore.getState().draft).toBe('')
  })

  it('set_draft in edit mode sets only the editor\'s text; the stored draft is left alone', async () => {
    const record = { date: '2025-03-04', time: '09:30', title: 't', content: '记录原文', ratings: {}, goal: null, topics: [], filename: '2025-03-04-t.md' }
    const c = core({ write_draft: () => null, read_draft: () => '草稿', read_record: () => record })
    useWorkspaceStore.setState({ root: '/w' })
    await loadDraft(T, useDraftStore, '/w')
    await editRecord(T, useDraftStore, '/w', record.filename)
    await bridge.runPendingCommand({ command: 'set_draft', payload: '{"draft":"桥接的文字"}' })
    expect(useDraftStore.getState()).toMatchObject({ draft: '桥接的文字', editTargetFilename: record.filename })
    expect(c.names()).not.toContain('write_draft')
  })

  it('asks the window to close on exit', async () => {
    const c = core()
    await bridge.runPendingCommand({ command: 'exit', payload: '{}' })
    expect(c.names()).toEqual(['plugin:window|close'])
  })

  it('runs nothing that needs a workspace without one', async () => {
    const c = core()
    for (const command of ['generate_report', 'recommend_topics', 'suggest_goals', 'extract'])
      await bridge.runPendingCommand({ command, payload: '{"text":"t"}' })
    expect(c.names()).toEqual([])
  })
})

describe('AI runs', () => {
  beforeEach(() => useWorkspaceStore.setState({ root: '/w' }))

  it('report: loading, then the reply; an error keeps its text', async () => {
    vi.useFakeTimers()
    vi.setSystemTime(new Date('2026-03-04T23:30:00Z'))
    let fail = false
    const c = core({ ai_generate_report: () => (fail ? Promise.reject('AI 报告失败') : { pattern: 'steady' }) })
    await bridge.runPendingCommand({ command: 'generate_report', payload: '{}' })
    expect(c.callsOf('ai_generate_report')).toEqual([{ root: '/w', kind: 'weekly', period: '2026-03-04' }])
    const states = c.callsOf('push_debug_state').map((a) => JSON.parse(String(a.payload)).review)
    expect(states).toEqual([
      { reportStatus: 'loading', reportProvenance: null, reportPattern: null },
      { reportStatus: 'ai', reportProvenance: 'ai', reportPattern: 'steady' },
    ])
    fail = true
    await bridge.runPendingCommand({ command: 'generate_report', payload: '{"kind":"monthly","period":"2026-02"}' })
    expect(c.callsOf('ai_generate_report')[1]).toEqual({ root: '/w', kind: 'monthly', period: '2026-02' })
    expect(lastState(c).review).toEqual({ reportStatus: 'error', reportProvenance: 'error: AI 报告失败', reportPattern: null })
  })

  it.each([
    [
      'success',
      {
        ai_recommend_topics: () => [{ name: 'a' }, { name: 'b' }],
        ai_suggest_goals: () => [{ name: 'G1', suggestedTopics: ['t1', 't2'] }, { name: 'G2' }],
        extract_text_to_graph: () => ({ newTopicIds: ['x', 'y'], newEdgeIds: ['e'], newTopicNames: ['X', 'Y'] }),
      },
      {
        recommendCount: 2,
        extractStatus: 'ai',
        extractTopics: 2,
        extractEdges: 1,
        extractedNames: ['X', 'Y'],
        goalSuggestStatus: 'ai',
        goalSuggestNames: ['G1', 'G2'],
        goalSuggestTopics: ['t1', 't2'],
      },
    ],
    [
      'failure',
      {},
      {
        recommendCount: -2,
        extractStatus: 'error',
        extractTopics: -2,
        extractEdges: -2,
        extractedNames: [],
        goalSuggestStatus: 'error',
        goalSuggestNames: [],
        goalSuggestTopics: [],
      },
    ],
  ])('recommend, suggest and extract on %s', async (_, handlers, goal) => {
    const c = core(handlers)
    await bridge.runPendingCommand({ command: 'recommend_topics', payload: '{}' })
    await bridge.runPendingCommand({ command: 'suggest_goals', payload: '{}' })
    await bridge.runPendingCommand({ command: 'extract', payload: '{"text":42}' })
    expect(c.callsOf('extract_text_to_graph')).toEqual([])
    await bridge.runPendingCommand({ command: 'extract', payload: '{"text":"some text"}' })
    expect(c.callsOf('extract_text_to_graph')).toEqual([{ root: '/w', text: 'some text' }])
    expect(c.callsOf('ai_suggest_goals')).toEqual([{ root: '/w' }])
    expect(lastState(c).goal).toEqual(goal)
  })
})
