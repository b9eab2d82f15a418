import { act, render } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { takeWindowReaches, withWindowTransport } from '@/test/windowGuard'
import {
  CommandError,
  createTransport,
  failureKind,
  HOST_MISSING,
  LATE_REPLY,
  NO_TRANSPORT,
  TransportProvider,
  useTransport,
  windowTransport,
} from './ipc'
import { useCoreEvent } from './useCoreEvent'

/** A transport of the test's own, posting to `answer`. */
function transportWith(answer: (message: string) => Promise<unknown>) {
  const postMessage = vi.fn(answer)
  return { transport: createTransport({ post: () => ({ postMessage }) }), postMessage }
}

function installHost(answer: (message: string) => Promise<unknown>) {
  const postMessage = vi.fn(answer)
  window.webkit = { messageHandlers: { tesselog: { postMessage } } }
  return postMessage
}

const rejectionOf = (p: Promise<unknown>) => p.then(
  () => {
    throw new Error('resolved')
  },
  (e: unknown) => e,
)

afterEach(() => {
  delete window.webkit
})

describe('invoke', () => {
  it('posts {cmd, args} as JSON and resolves with the value', async () => {
    const { transport, postMessage } = transportWith(async () => JSON.stringify({ ok: true, value: { name: 'Tesselog' } }))
    await expect(transport.invoke('cmd_get_app_info')).resolves.toEqual({ name: 'Tesselog' })
    expect(JSON.parse(postMessage.mock.calls[0][0])).toEqual({ cmd: 'cmd_get_app_info', args: {} })
    await transport.invoke('read_record', { root: '/w', filename: 'a.md' })
    expect(JSON.parse(postMessage.mock.calls[1][0])).toEqual({ cmd: 'read_record', args: { root: '/w', filename: 'a.md' } })
  })

  // Every failure rejects with one error type: the kind to choose by, the text to show.
  const failures: [string, () => Promise<unknown>, string, string][] = [
    // case, host's answer, kind, text
    ['a refusal with its kind', async () => JSON.stringify({ ok: false, error: '目标「丙」不存在', kind: 'not_found' }), 'not_found', '目标「丙」不存在'],
    ['a switched-off feature', async () => JSON.stringify({ ok: false, error: '「一键整理」未启用（设置 → AI 行为 → 关闭了 enable_organize）', kind: 'disabled' }), 'disabled', '「一键整理」未启用（设置 → AI 行为 → 关闭了 enable_organize）'],
    ['a refusal without a kind', async () => JSON.stringify({ ok: false, error: 'Command nope not found' }), 'unknown', 'Command nope not found'],
    ['a kind the page does not know', async () => JSON.stringify({ ok: false, error: 'AI 请求超时（1 秒）', kind: 'later' }), 'unknown', 'AI 请求超时（1 秒）'],
    ['an error that is not a text', async () => JSON.stringify({ ok: false, error: { a: 1 }, kind: 'internal' }), 'internal', '{"a":1}'],
    ['the host failing', async () => { throw new Error('handler gone') }, 'page', 'handler gone'],
    ['a reply that is no JSON', async () => 'not json', 'page', 'malformed reply to x_command'],
    ['a reply of another shape', async () => JSON.stringify({ value: 1 }), 'page', 'malformed reply to x_command'],
  ]
  it.each(failures)('%s rejects with its kind and the text unchanged', async (_, answer, kind, text) => {
    const { transport } = transportWith(answer)
    const e = await rejectionOf(transport.invoke('x_command'))
    expect(e).toBeInstanceOf(CommandError)
    expect(e).toMatchObject({ kind, text, message: text })
    expect(failureKind(e)).toBe(kind)
  })

  it('a rejection that no call made is the page’s own', () => {
    expect(failureKind('请先输入记录内容。')).toBe('page')
    expect(failureKind(new Error('boom'))).toBe('page')
  })

  it('rejects as the page’s own failure when there is no host', async () => {
    const e = await rejectionOf(createTransport({ post: () => undefined }).invoke('cmd_get_app_info'))
    expect(e).toMatchObject({ kind: 'page', text: HOST_MISSING })
  })

  it('a late reply is a kind of its own, whatever the answer was', async () => {
    for (const reply of [{ ok: true, value: 1 }, { ok: false, error: 'x', kind: 'busy' }]) {
      let answer: (reply: string) => void = () => {}
      const { transport } = transportWith(() => new Promise((resolve) => (answer = resolve)))
      transport.showWorkspace('/w')
      const call = rejectionOf(transport.invoke('read_draft', { root: '/w' }))
      transport.showWorkspace(null)
      answer(JSON.stringify(reply))
      expect(await call).toMatchObject({ kind: 'late_reply', text: LATE_REPLY })
    }
  })

  it('replaces lone surrogates with U+FFFD in every string, keys included; pairs stay', async () => {
    const { transport, postMessage } = transportWith(async () => JSON.stringify({ ok: true, value: null }))
    await transport.invoke('write_draft', {
      root: '/w',
      content: 'a\uD800b',
      nested: { list: ['\uDC00x', '😀', 'y\uD83D'], ['k\uDBFF']: 'ok' },
    })
    const sent = postMessage.mock.calls[0][0] as string
    // What the program's strict JSON reader sees: no escaped half of a pair is left.
    expect(sent).not.toMatch(/\\ud[89a-f]/i)
    expect(JSON.parse(sent).args).toEqual({
      root: '/w',
      content: 'a\uFFFDb',
      nested: { list: ['\uFFFDx', '😀', 'y\uFFFD'], ['k\uFFFD']: 'ok' },
    })
  })

  it('the window’s transport posts to the window’s host', () =>
    withWindowTransport(async () => {
      const post = installHost(async () => JSON.stringify({ ok: false, error: '正忙', kind: 'busy' }))
      expect(await rejectionOf(windowTransport().invoke('cmd_get_app_info'))).toMatchObject({ kind: 'busy', text: '正忙' })
      expect(post).toHaveBeenCalledTimes(1)
      delete window.webkit
      expect(await rejectionOf(windowTransport().invoke('cmd_get_app_info'))).toMatchObject({ kind: 'page', text: HOST_MISSING })
    }))
})

describe('events', () => {
  it('delivers dispatched events to listeners until they unlisten', async () => {
    const { transport } = transportWith(async () => '')
    const seen: unknown[] = []
    const other = vi.fn()
    const off = await transport.listen<string>('close-requested', (e) => seen.push([e.event, e.payload]))
    await transport.listen('llm-progress', other)
    transport.dispatch('close-requested', null)
    off()
    transport.dispatch('close-requested', null)
    expect(seen).toEqual([['close-requested', null]])
    expect(other).not.toHaveBeenCalled()
  })

  it('keeps delivering when one listener throws', async () => {
    const { transport } = transportWith(async () => '')
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    const good = vi.fn()
    await transport.listen('window-resized', () => {
      throw new Error('boom')
    })
    await transport.listen('window-resized', good)
    transport.dispatch('window-resized', { width: 1 })
    expect(good).toHaveBeenCalledWith({ event: 'window-resized', payload: { width: 1 } })
    errors.mockRestore()
  })

  it('two transports keep their listeners apart; the program reaches the window’s', async () => {
    const a = transportWith(async () => '').transport
    const b = transportWith(async () => '').transport
    const heard = vi.fn()
    await a.listen('close-requested', heard)
    b.dispatch('close-requested', null)
    expect(heard).not.toHaveBeenCalled()
    await withWindowTransport(async () => {
      const mine = vi.fn()
      await windowTransport().listen('close-requested', mine)
      window.__tesselog__!.dispatch('close-requested', 1)
      expect(mine).toHaveBeenCalledWith({ event: 'close-requested', payload: 1 })
      expect(heard).not.toHaveBeenCalled()
    })
  })

  it('a component hears the events of the transport handed down to it', async () => {
    const { transport } = transportWith(async () => '')
    const heard = vi.fn()
    function Listener() {
      useCoreEvent<number>('window-resized', heard)
      return null
    }
    render(
      <TransportProvider value={transport}>
        <Listener />
      </TransportProvider>,
    )
    await vi.waitFor(() => {
      act(() => transport.dispatch('window-resized', 3))
      expect(heard).toHaveBeenCalledWith(3, { event: 'window-resized', payload: 3 })
    })
  })

  it('emit sends plugin:event|emit with the payload', async () => {
    const { transport, postMessage } = transportWith(async () => JSON.stringify({ ok: true, value: null }))
    await transport.emit('llm-cancel', { runId: 'abc' })
    expect(JSON.parse(postMessage.mock.calls[0][0])).toEqual({
      cmd: 'plugin:event|emit',
      args: { event: 'llm-cancel', payload: { runId: 'abc' } },
    })
  })
})

describe('settled', () => {
  it('is false while a call is in flight, answered or failed, and while registered work is pending', async () => {
    let answer: (reply: string) => void = () => {}
    const { transport } = transportWith(() => new Promise((resolve) => (answer = resolve)))
    expect(transport.isSettled()).toBe(true)
    const call = transport.invoke('read_draft', { root: '/w' })
    expect(transport.isSettled()).toBe(false)
    answer(JSON.stringify({ ok: false, error: 'x', kind: 'io_error' }))
    await expect(call).rejects.toMatchObject({ kind: 'io_error', text: 'x' })
    expect(transport.isSettled()).toBe(true)

    let pending = true
    transport.registerPendingWork(() => pending)
    expect(transport.isSettled()).toBe(false)
    pending = false
    expect(transport.isSettled()).toBe(true)
  })
})

describe('handed down', () => {
  it('a component with no transport above it fails at once', () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    function Caller() {
      useTransport()
      return null
    }
    expect(() => render(<Caller />)).toThrow(NO_TRANSPORT)
    errors.mockRestore()
  })

  // Unit tests hand their own transport in; the window's is a guard there, so that
  // code reaching past the transport it was given fails its test.
  it.each<[string, () => unknown]>([
    ['a call', () => windowTransport().invoke('list_todos', { root: '/w' })],
    ['a listener', () => windowTransport().listen('close-requested', () => {})],
    ['the reads sent ahead', () => windowTransport().readAheads],
  ])('in unit tests, %s over the window’s transport throws and is noted', (_, reach) => {
    expect(reach).toThrow("over the window's transport")
    expect(takeWindowReaches()).toHaveLength(1)
  })
})
