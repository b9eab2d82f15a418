import { act, render, screen } from '@testing-library/react'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { Toaster } from '@/components/ui/toaster'
import { mockCore } from '@/test/mockCore'
import { useNavStore } from './navStore'
import { useUpdateStore } from './updateStore'
import { useWorkspaceStore } from './workspaceStore'

const ws = () => useWorkspaceStore.getState()

beforeEach(() => {
  useWorkspaceStore.setState(useWorkspaceStore.getInitialState())
  useUpdateStore.setState(useUpdateStore.getInitialState())
  useNavStore.setState(useNavStore.getInitialState())
})

describe('workspaceStore', () => {
  it('a cancelled picker calls no command, shows nothing and answers false', async () => {
    const core = mockCore({ 'plugin:dialog|open': () => null })
    render(<Toaster />)
    await expect(ws().pickAndOpenWorkspace()).resolves.toBe(false)
    expect(core.names()).toEqual(['plugin:dialog|open'])
    expect(document.querySelector('[data-sonner-toast]')).toBeNull()
  })

  it('a failed open keeps the open workspace and shows the core text', async () => {
    mockCore({
      open_workspace: (a) =>
        a.path === '/nope' ? Promise.reject('路径不存在: /nope') : { root: '/w', configPath: '/w/.system/config.toml', name: 'w' },
      read_recent_workspaces: () => [],
    })
    render(<Toaster />)
    await act(() => ws().openWorkspaceAtPath('/w'))
    let ok: boolean | undefined
    await act(async () => {
      ok = await ws().openWorkspaceAtPath('/nope')
    })
    expect(ok).toBe(false)
    expect(await screen.findByText('打开工作区失败: 路径不存在: /nope')).toBeInTheDocument()
    expect(ws()).toMatchObject({ root: '/w', name: 'w', isLoading: false })
  })

  it('opening a file takes the root the core answered', async () => {
    mockCore({
      open_workspace: () => ({ root: '/w', configPath: '/w/.system/config.toml', name: 'w', openedAt: 1 }),
      read_recent_workspaces: () => [{ root: '/w', name: 'w' }],
    })
    await ws().openWorkspaceAtPath('/w/2024/01/note.md')
    expect(ws()).toMatchObject({ root: '/w', configPath: '/w/.system/config.toml', name: 'w', recent: [{ root: '/w', name: 'w' }] })
    expect(ws().meta).toMatchObject({ openedAt: 1 })
  })

  it('closeWorkspace clears the four fields only', async () => {
    useWorkspaceStore.setState({ root: '/w', configPath: 'c', name: 'w', meta: { root: '/w', configPath: 'c', name: 'w' }, recent: [{ root: '/w', name: 'w' }], dataVersion: 3 })
    useNavStore.setState({ activePage: 'todo', settingsOpen: true })
    mockCore()
    ws().closeWorkspace()
    expect(ws()).toMatchObject({ root: null, configPath: null, name: null, meta: null, dataVersion: 3 })
    expect(ws().recent).toHaveLength(1)
    expect(useNavStore.getState()).toMatchObject({ activePage: 'todo', settingsOpen: true })
  })

  it('a failing refresh keeps the old list; forget and clear pass their failures on', async () => {
    useWorkspaceStore.setState({ recent: [{ root: '/w', name: 'w' }] })
    mockCore({
      read_recent_workspaces: () => Promise.reject('bad'),
      remove_recent_workspace: () => Promise.reject('写入最近工作区失败: x'),
      clear_recent_workspaces: () => Promise.reject('清空最近工作区失败: x'),
    })
    await ws().refreshRecent()
    expect(ws().recent).toEqual([{ root: '/w', name: 'w' }])
    await expect(ws().forgetRecent('/w')).rejects.toMatchObject({ text: '写入最近工作区失败: x' })
    await expect(ws().clearRecentWorkspaces()).rejects.toMatchObject({ text: '清空最近工作区失败: x' })
  })
})

describe('navStore', () => {
  it('setPage closes the settings and keeps the page parameters', () => {
    const nav = useNavStore.getState()
    nav.setPageParam('editFilename', 'a.md')
    nav.setPageParam('addDate', '2024-01-02')
    nav.openSettings()
    nav.setPage('graph')
    expect(useNavStore.getState()).toMatchObject({ activePage: 'graph', settingsOpen: false, pageParams: { editFilename: 'a.md', addDate: '2024-01-02' } })
    nav.enterFocusMode('t1')
    expect(useNavStore.getState()).toMatchObject({ focusModeOpen: true, focusTodoId: 't1' })
    nav.exitFocusMode()
    nav.enterFocusMode()
    expect(useNavStore.getState().focusTodoId).toBeNull()
  })
})

describe('updateStore', () => {
  const found = { hasUpdate: true, currentVersion: '0.1.5', latestVersion: '0.2.0', manifest: {} }

  it('check runs once per page load', async () => {
    const core = mockCore({ check_for_app_update: () => found })
    await useUpdateStore.getState().check()
    await useUpdateStore.getState().check()
    expect(core.names()).toEqual(['check_for_app_update'])
    expect(useUpdateStore.getState()).toMatchObject({ result: found, checking: false })
  })

  it('a failed check is a failure, never "no update"; the last known result stays', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    const unread = { hasUpdate: false, currentVersion: '0.1.5', latestVersion: '0.1.5', manifest: null }
    let answer: () => unknown = () => Promise.reject('offline')
    mockCore({ check_for_app_update: () => answer() })
    await useUpdateStore.getState().check()
    expect(useUpdateStore.getState()).toMatchObject({ result: null, failed: true, checking: false })
    expect(log).toHaveBeenCalledWith('[updateStore] check failed', expect.objectContaining({ text: 'offline' }))
    answer = () => found
    await useUpdateStore.getState().recheck()
    expect(useUpdateStore.getState()).toMatchObject({ result: found, failed: false })
    // The core answers a failed request as "no update" without a manifest.
    answer = () => unread
    useUpdateStore.getState().dismiss()
    await useUpdateStore.getState().recheck()
    expect(useUpdateStore.getState()).toMatchObject({ result: found, failed: true, dismissedThisSession: false, checking: false })
    answer = () => Promise.reject('offline')
    await useUpdateStore.getState().recheck()
    expect(useUpdateStore.getState()).toMatchObject({ result: found, failed: true })
    expect(log).toHaveBeenCalledWith('[updateStore] recheck failed', expect.objectContaining({ text: 'offline' }))
    log.mockRestore()
  })
})
