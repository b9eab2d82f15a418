import { beforeEach, describe, expect, it, vi } from 'vitest'
import { mockCore, testTransport } from '@/test/mockCore'
import { checkForUpdate, recheckForUpdate } from '@/views/settings/actions/checkForUpdate'
import { useNavStore } from './navStore'
import { useUpdateStore } from './updateStore'
import { useWorkspaceStore } from './workspaceStore'

const T = testTransport
const ws = () => useWorkspaceStore.getState()

beforeEach(() => {
  useWorkspaceStore.setState(useWorkspaceStore.getInitialState())
  useUpdateStore.setState(useUpdateStore.getInitialState())
  useNavStore.setState(useNavStore.getInitialState())
})

describe('workspaceStore', () => {
  it('closeWorkspace clears the four fields only', async () => {
    useWorkspaceStore.setState({ root: '/w', configPath: 'c', name: 'w', meta: { root: '/w', configPath: 'c', name: 'w' }, recent: [{ root: '/w', name: 'w' }], dataVersion: 3 })
    useNavStore.setState({ activePage: 'todo', settingsOpen: true })
    mockCore()
    ws().closeWorkspace()
    expect(ws()).toMatchObject({ root: null, configPath: null, name: null, meta: null, dataVersion: 3 })
    expect(ws().recent).toHaveLength(1)
    expect(useNavStore.getState()).toMatchObject({ activePage: 'todo', settingsOpen: true })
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
    await checkForUpdate(T)
    await checkForUpdate(T)
    expect(core.names()).toEqual(['check_for_app_update'])
    expect(useUpdateStore.getState()).toMatchObject({ result: found, checking: false })
  })

  it('a failed check is a failure, never "no update"; the last known result stays', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    const unread = { hasUpdate: false, currentVersion: '0.1.5', latestVersion: '0.1.5', manifest: null }
    let answer: () => unknown = () => Promise.reject('offline')
    mockCore({ check_for_app_update: () => answer() })
    await checkForUpdate(T)
    expect(useUpdateStore.getState()).toMatchObject({ result: null, failed: true, checking: false })
    expect(log).toHaveBeenCalledWith('[updateStore] check failed', expect.objectContaining({ text: 'offline' }))
    answer = () => found
    await recheckForUpdate(T)
    expect(useUpdateStore.getState()).toMatchObject({ result: found, failed: false })
    // The core answers a failed request as "no update" without a manifest.
    answer = () => unread
    useUpdateStore.getState().dismiss()
    await recheckForUpdate(T)
    expect(useUpdateStore.getState()).toMatchObject({ result: found, failed: true, dismissedThisSession: false, checking: false })
    answer = () => Promise.reject('offline')
    await recheckForUpdate(T)
    expect(useUpdateStore.getState()).toMatchObject({ result: found, failed: true })
    expect(log).toHaveBeenCalledWith('[updateStore] recheck failed', expect.objectContaining({ text: 'offline' }))
    log.mockRestore()
  })
})
