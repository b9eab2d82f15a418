import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { flush, looseTransport, mockCore, testTransport } from '@/test/mockCore'
import { call, commandsOf, type CommandName } from './commands'
import { isReadCommand, READ_AHEAD_KEEP_MS } from './readAhead'

// The test's own transport, which the test set-up keeps in step with the page's stores.
const transport = testTransport
const { readAheads } = transport
const commands = commandsOf(transport)

const openAt = (root: string | null) => useWorkspaceStore.setState({ root })

beforeEach(() => openAt('/w'))
afterEach(() => {
  readAheads.drop()
  vi.useRealTimers()
})

const sendTree = () => readAheads.send(() => void commands.list_year_month_day_tree({ root: '/w' }))

describe('read-ahead', () => {
  it('the same call takes the answer sent ahead, once; a later call asks again', async () => {
    let n = 0
    const core = mockCore({ list_year_month_day_tree: () => ({ years: [], n: ++n }) })
    sendTree()
    expect(core.names()).toEqual(['list_year_month_day_tree'])
    expect(await commands.list_year_month_day_tree({ root: '/w' })).toEqual({ years: [], n: 1 })
    expect(core.names()).toHaveLength(1)
    expect(await commands.list_year_month_day_tree({ root: '/w' })).toEqual({ years: [], n: 2 })
    expect(core.names()).toHaveLength(2)
  })

  it('takes only a call of the same command with the same arguments', async () => {
    const core = mockCore({ list_records_by_date: (a) => [a.date], read_ai_behavior: () => ({}) })
    // A transport bound to no workspace, so that a call may name another one.
    const loose = looseTransport()
    const over = commandsOf(loose)
    loose.readAheads.send(() => {
      void over.list_records_by_date({ root: '/w', date: '2026-01-02' })
      void over.read_ai_behavior({ path: '/w' })
    })
    await over.list_records_by_date({ root: '/w', date: '2026-01-03' })
    await over.list_records_by_date({ root: '/other', date: '2026-01-02' })
    await over.read_ai_behavior({ path: '/w' })
    expect(core.names()).toEqual(['list_records_by_date', 'read_ai_behavior', 'list_records_by_date', 'list_records_by_date'])
  })

  it.each([
    ['a command that changes data', () => void commands.write_draft({ root: '/w', content: 'x' })],
    ['a drop', () => readAheads.drop()],
    ['a new data version', () => useWorkspaceStore.getState().bumpDataVersion()],
    ['another workspace, then this one again', () => (openAt('/other'), openAt('/w'))],
    ['closing the workspace and opening it again', () => (openAt(null), openAt('/w'))],
    ['the next batch', () => readAheads.send(() => void commands.read_draft({ root: '/w' }))],
  ])('an answer not yet taken is dropped by %s', async (_, drop) => {
    const core = mockCore({ list_year_month_day_tree: () => ({ years: [] }), write_draft: () => null, read_draft: () => '' })
    sendTree()
    drop()
    await commands.list_year_month_day_tree({ root: '/w' })
    expect(core.callsOf('list_year_month_day_tree')).toHaveLength(2)
  })

  // Whether a command writes is the core's word (commands.json), whatever its name says.
  it.each(['open_workspace', 'write_global_agent_config', 'write_global_ai_behavior', 'remove_recent_workspace', 'clear_recent_workspaces', 'write_debug_server_config'])(
    '%s writes: it cannot be read ahead, and sending it drops the answers',
    async (name) => {
      expect(isReadCommand(name)).toBe(false)
      const core = mockCore({ list_year_month_day_tree: () => ({ years: [] }), [name]: () => null })
      const send = () => void call(transport, name as CommandName, { root: '/w', path: '/w', patch: {} })
      expect(() => readAheads.send(send)).toThrow(`${name} changes data and cannot be read ahead`)
      sendTree()
      await call(transport, name as CommandName, { root: '/w', path: '/w', patch: {} })
      await commands.list_year_month_day_tree({ root: '/w' })
      expect(core.callsOf('list_year_month_day_tree')).toHaveLength(2)
    },
  )

  it.each(['check_for_app_update', 'cmd_get_app_info', 'get_topic_board', 'read_ai_behavior'])('%s writes nothing: it is a read', (name) => {
    expect(isReadCommand(name)).toBe(true)
  })

  // Their writes complete the workspace as any read of it would (the core's "completes").
  it.each(['get_graph', 'read_workspace_meta'])('%s only completes the workspace: it may be read ahead', (name) => {
    expect(isReadCommand(name)).toBe(true)
  })

  it('a name the core does not have is not a read', () => {
    expect(isReadCommand('read_nothing_at_all')).toBe(false)
  })

  it("the program's own reports leave answers in place", async () => {
    const core = mockCore({ list_year_month_day_tree: () => ({ years: [] }), push_debug_state: () => null, check_for_app_update: () => ({}) })
    sendTree()
    await commands.push_debug_state({ payload: '{}' })
    await commands.check_for_app_update()
    await commands.list_year_month_day_tree({ root: '/w' })
    expect(core.callsOf('list_year_month_day_tree')).toHaveLength(1)
  })

  it('an answer that waited too long is not taken; one still on its way is', async () => {
    vi.useFakeTimers({ toFake: ['performance'] })
    const core = mockCore({ list_year_month_day_tree: () => ({ years: [] }) })
    sendTree()
    vi.advanceTimersByTime(READ_AHEAD_KEEP_MS * 10) // not arrived yet: still taken
    await commands.list_year_month_day_tree({ root: '/w' })
    expect(core.names()).toHaveLength(1)
    sendTree()
    await flush()
    vi.advanceTimersByTime(READ_AHEAD_KEEP_MS + 1)
    await commands.list_year_month_day_tree({ root: '/w' })
    expect(core.names()).toHaveLength(3)
  })

  it('a failure reaches the call that takes it, and no one else', async () => {
    const unhandled = vi.fn()
    process.on('unhandledRejection', unhandled)
    mockCore({
      list_year_month_day_tree: () => {
        throw '工作区不存在'
      },
    })
    sendTree()
    await expect(commands.list_year_month_day_tree({ root: '/w' })).rejects.toMatchObject({ text: '工作区不存在' })
    sendTree()
    await flush()
    readAheads.drop()
    await flush()
    process.off('unhandledRejection', unhandled)
    expect(unhandled).not.toHaveBeenCalled()
  })

  it('refuses to send a command that changes data ahead', () => {
    const core = mockCore({ read_draft: () => '' })
    expect(() => readAheads.send(() => void commands.write_draft({ root: '/w', content: 'x' }))).toThrow(/write_draft/)
    expect(core.names()).toEqual([])
    // The batch is closed again: a later call goes out as usual.
    const later = commands.read_draft({ root: '/w' })
    expect(core.names()).toEqual(['read_draft'])
    return later
  })
})
