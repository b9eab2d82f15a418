// Opening a workspace and keeping the recent list, on their failure paths too.
import { act, render, screen } from '@/test/render'
import { beforeEach, describe, expect, it } from 'vitest'
import { Toaster } from '@/components/ui/toaster'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { mockCore, testTransport } from '@/test/mockCore'
import { openWorkspaceAtPath, pickAndOpenWorkspace } from './openWorkspace'
import { clearRecentWorkspaces, forgetRecent, refreshRecent } from './recentWorkspaces'

const T = testTransport
const ws = () => useWorkspaceStore.getState()

beforeEach(() => useWorkspaceStore.setState(useWorkspaceStore.getInitialState()))

describe('workspace actions', () => {
  it('a cancelled picker calls no command, shows nothing and answers false', async () => {
    const core = mockCore({ 'plugin:dialog|open': () => null })
    render(<Toaster />)
    await expect(pickAndOpenWorkspace(T)).resolves.toBe(false)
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
    await act(() => openWorkspaceAtPath(T, '/w'))
    let ok: boolean | undefined
    await act(async () => {
      ok = await openWorkspaceAtPath(T, '/nope')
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
    await openWorkspaceAtPath(T, '/w/2024/01/note.md')
    expect(ws()).toMatchObject({ root: '/w', configPath: '/w/.system/config.toml', name: 'w', recent: [{ root: '/w', name: 'w' }] })
    expect(ws().meta).toMatchObject({ openedAt: 1 })
  })

  it('a failing refresh keeps the old list; forget and clear pass their failures on', async () => {
    useWorkspaceStore.setState({ recent: [{ root: '/w', name: 'w' }] })
    mockCore({
      read_recent_workspaces: () => Promise.reject('bad'),
      remove_recent_workspace: () => Promise.reject('写入最近工作区失败: x'),
      clear_recent_workspaces: () => Promise.reject('清空最近工作区失败: x'),
    })
    await refreshRecent(T)
    expect(ws().recent).toEqual([{ root: '/w', name: 'w' }])
    await expect(forgetRecent(T, '/w')).rejects.toMatchObject({ text: '写入最近工作区失败: x' })
    await expect(clearRecentWorkspaces(T)).rejects.toMatchObject({ text: '清空最近工作区失败: x' })
  })
})
