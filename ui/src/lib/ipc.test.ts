import { afterEach, describe, expect, it, vi } from 'vitest'
import { emit, errorKind, HOST_MISSING, invoke, isSettled, listen, registerPendingWork } from './ipc'

function installHost(answer: (message: string) => Promise<unknown>) {
  const postMessage = vi.fn(answer)
  window.webkit = { messageHandlers: { tesselog: { postMessage } } }
  return postMessage
}

afterEach(() => {
  delete window.webkit
})

describe('invoke', () => {
  it('posts {cmd, args} as JSON and resolves with the value', async () => {
    const post = installHost(async () => JSON.stringify({ ok: true, value: { name: 'Tesselog' } }))
    await expect(invoke('cmd_get_app_info')).resolves.toEqual({ name: 'Tesselog' })
    expect(JSON.parse(post.mock.calls[0][0])).toEqual({ cmd: 'cmd_get_app_info', args: {} })
    await invoke('read_record', { root: '/w', filename: 'a.md' })
    expect(JSON.parse(post.mock.calls[1][0])).toEqual({ cmd: 'read_record', args: { root: '/w', filename: 'a.md' } })
  })

  it('rejects with the core error string exactly', async () => {
    installHost(async () => JSON.stringify({ ok: false, error: 'Command nope not found' }))
    await expect(invoke('nope')).rejects.toBe('Command nope not found')
  })

  it('keeps the kind the program gives a rejection beside its unchanged text', async () => {
    installHost(async () => JSON.stringify({ ok: false, error: '目标「丙」不存在', kind: 'not_found' }))
    const rejection = await invoke('rename_goal').catch((e: unknown) => e)
    expect(rejection).toBe('目标「丙」不存在')
    expect(errorKind(rejection)).toBe('not_found')
    // A text built around the rejection has its kind too; the longest rejection inside wins.
    installHost(async () => JSON.stringify({ ok: false, error: '目标「丙」不存在（已删除）', kind: 'conflict' }))
    await invoke('rename_goal').catch(() => {})
    expect(errorKind('重命名失败: 目标「丙」不存在')).toBe('not_found')
    expect(errorKind('重命名失败: 目标「丙」不存在（已删除）')).toBe('conflict')
    // No kind, or one the page does not know, is none; so is a text no rejection carried.
    installHost(async () => JSON.stringify({ ok: false, error: 'AI 请求超时（1 秒）', kind: 'later' }))
    await invoke('ai_x').catch(() => {})
    expect(errorKind('AI 请求超时（1 秒）')).toBeUndefined()
    expect(errorKind('保存失败: 页面自己的错误')).toBeUndefined()
  })

  it('turns transport failures and malformed replies into strings', async () => {
    installHost(async () => {
      throw new Error('handler gone')
    })
    await expect(invoke('x_command')).rejects.toBe('handler gone')
    installHost(async () => 'not json')
    await expect(invoke('x_command')).rejects.toBe('malformed reply to x_command')
    installHost(async () => JSON.stringify({ value: 1 }))
    await expect(invoke('x_command')).rejects.toBe('malformed reply to x_command')
  })

  it('replaces lone surrogates with U+FFFD in every string, keys included; pairs stay', async () => {
    const post = installHost(async () => JSON.stringify({ ok: true, value: null }))
    await invoke('write_draft', {
      root: '/w',
      content: 'a\uD800b',
      nested: { list: ['\uDC00x', '😀', 'y\uD83D'], ['k\uDBFF']: 'ok' },
    })
    const sent = post.mock.calls[0][0] as string
    // What the program's strict JSON reader sees: no escaped half of a pair is left.
    expect(sent).not.toMatch(/\\ud[89a-f]/i)
    expect(JSON.parse(sent).args).toEqual({
      root: '/w',
      content: 'a\uFFFDb',
      nested: { list: ['\uFFFDx', '😀', 'y\uFFFD'], ['k\uFFFD']: 'ok' },
    })
  })

  it('rejects when there is no host', async () => {
    await expect(invoke('cmd_get_app_info')).rejects.toBe(HOST_MISSING)
  })
})

describe('events', () => {
  it('delivers dispatched events to listeners until they unlisten', async () => {
    const seen: unknown[] = []
    const other = vi.fn()
    const off = await listen<string>('close-requested', (e) => seen.push([e.event, e.payload]))
    await listen('llm-progress', other)
    window.__tesselog__!.dispatch('close-requested', null)
    off()
    window.__tesselog__!.dispatch('close-requested', null)
    expect(seen).toEqual([['close-requested', null]])
    expect(other).not.toHaveBeenCalled()
  })

  it('keeps delivering when one listener throws', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    const good = vi.fn()
    const offBad = await listen('window-resized', () => {
      throw new Error('boom')
    })
    const offGood = await listen('window-resized', good)
    window.__tesselog__!.dispatch('window-resized', { width: 1 })
    expect(good).toHaveBeenCalledWith({ event: 'window-resized', payload: { width: 1 } })
    offBad()
    offGood()
    errors.mockRestore()
  })

  it('emit sends plugin:event|emit with the payload', async () => {
    const post = installHost(async () => JSON.stringify({ ok: true, value: null }))
    await emit('llm-cancel', { runId: 'abc' })
    expect(JSON.parse(post.mock.calls[0][0])).toEqual({
      cmd: 'plugin:event|emit',
      args: { event: 'llm-cancel', payload: { runId: 'abc' } },
    })
  })
})

describe('settled', () => {
  it('is false while a call is in flight, answered or failed, and while registered work is pending', async () => {
    let answer: (reply: string) => void = () => {}
    installHost(() => new Promise((resolve) => (answer = resolve)))
    expect(isSettled()).toBe(true)
    const call = invoke('read_draft', { root: '/w' })
    expect(isSettled()).toBe(false)
    answer(JSON.stringify({ ok: false, error: 'x' }))
    await expect(call).rejects.toBe('x')
    expect(isSettled()).toBe(true)

    let pending = true
    registerPendingWork(() => pending)
    expect(isSettled()).toBe(false)
    pending = false
    expect(isSettled()).toBe(true)
  })
})
