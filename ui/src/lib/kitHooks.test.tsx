import { act, render } from '@/test/render'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { mockCore, testTransport } from '@/test/mockCore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { notify } from './notify'
import { runMutation } from '@/stores/mutation'
import { useCoreEvent } from './useCoreEvent'

// The test's own transport, which mockCore answers.
const T = testTransport

beforeEach(() => useWorkspaceStore.setState(useWorkspaceStore.getInitialState()))

describe('runMutation', () => {
  it('raises dataVersion after a success and shows the success text', async () => {
    const success = vi.spyOn(notify, 'success').mockImplementation(() => 0)
    const out = await runMutation(T, () => Promise.resolve(7), { errorPrefix: '删除失败: ', success: '已删除' })
    expect(out).toEqual({ ok: true, value: 7 })
    expect(useWorkspaceStore.getState().dataVersion).toBe(1)
    expect(success).toHaveBeenCalledWith('已删除')
  })

  it('on a rejection shows the prefix’s step in front of the core text and leaves dataVersion alone', async () => {
    const error = vi.spyOn(notify, 'error').mockImplementation(() => 0)
    const cases: [unknown, string][] = [
      ['磁盘已满', '磁盘已满'],
      [new Error('boom'), 'boom'],
      [42, '42'],
    ]
    for (const [rejection, text] of cases) {
      const out = await runMutation(T, () => Promise.reject(rejection), { errorPrefix: '删除失败: ' })
      expect(out).toEqual({ ok: false, error: text })
      expect(error).toHaveBeenLastCalledWith(`删除失败: ${text}`, { cause: rejection, steps: ['删除失败', text] })
    }
    expect(useWorkspaceStore.getState().dataVersion).toBe(0)
  })

  it('drops an answer that comes after its workspace was closed or replaced', async () => {
    const success = vi.spyOn(notify, 'success').mockImplementation(() => 0)
    const error = vi.spyOn(notify, 'error').mockImplementation(() => 0)
    success.mockClear()
    error.mockClear()
    const cases: [string, string | null, boolean][] = [
      ['closed, success', null, true],
      ['closed, failure', null, false],
      ['another workspace, success', '/v', true],
    ]
    for (const [, next, succeeds] of cases) {
      useWorkspaceStore.setState({ root: '/w', dataVersion: 0 })
      let settle!: () => void
      const call = new Promise<number>((resolve, reject) => (settle = () => (succeeds ? resolve(1) : reject('磁盘已满'))))
      const pending = runMutation(T, () => call, { errorPrefix: '抽取失败: ', success: '已抽取' })
      useWorkspaceStore.setState({ root: next })
      settle()
      expect(await pending).toMatchObject({ ok: false, late: true })
      expect(useWorkspaceStore.getState().dataVersion).toBe(0)
    }
    expect(success).not.toHaveBeenCalled()
    expect(error).not.toHaveBeenCalled()
  })

  it('bump: false leaves dataVersion alone', async () => {
    await runMutation(T, () => Promise.resolve(null), { errorPrefix: 'x', bump: false })
    expect(useWorkspaceStore.getState().dataVersion).toBe(0)
  })
})

describe('useCoreEvent', () => {
  it('calls the newest handler and stops after unmount', async () => {
    const core = mockCore()
    const seen: string[] = []
    function Listener({ tag }: { tag: string }) {
      useCoreEvent<number>('window-resized', (n) => seen.push(`${tag}:${n}`))
      return null
    }
    const { rerender, unmount } = render(<Listener tag="a" />)
    await act(async () => {})
    act(() => core.dispatch('window-resized', 1))
    rerender(<Listener tag="b" />)
    act(() => core.dispatch('window-resized', 2))
    unmount()
    act(() => core.dispatch('window-resized', 3))
    expect(seen).toEqual(['a:1', 'b:2'])
  })

  it('unlistens also when unmounted before the subscription settled', async () => {
    const core = mockCore()
    const handler = vi.fn()
    function Listener() {
      useCoreEvent('window-resized', handler)
      return null
    }
    const { unmount } = render(<Listener />)
    unmount()
    await act(async () => {})
    act(() => core.dispatch('window-resized', 1))
    expect(handler).not.toHaveBeenCalled()
  })
})
