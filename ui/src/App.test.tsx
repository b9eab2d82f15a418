import { act, render, screen } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import App from './App'

type Post = (message: string) => Promise<unknown>

function installHost(answer: Post) {
  const postMessage = vi.fn(answer)
  window.webkit = { messageHandlers: { tesselog: { postMessage } } }
  return postMessage
}

const calls = (post: ReturnType<typeof installHost>) => post.mock.calls.map((c) => JSON.parse(c[0]).cmd)

afterEach(() => {
  delete window.webkit
})

describe('App', () => {
  it('shows the answer of cmd_get_app_info', async () => {
    const info = { description: 'AI 赋能的工作完成日志与效能笔记系统', name: 'Tesselog', version: '0.1.5' }
    const post = installHost(async () => JSON.stringify({ ok: true, value: info }))
    render(<App />)
    expect(await screen.findByRole('heading', { name: 'Tesselog' })).toBeInTheDocument()
    expect(screen.getByText('0.1.5')).toBeInTheDocument()
    expect(screen.getByText('AI 赋能的工作完成日志与效能笔记系统')).toBeInTheDocument()
    expect(calls(post)).toContain('cmd_get_app_info')
  })

  it('shows the rejection text when the call fails', async () => {
    installHost(async () => JSON.stringify({ ok: false, error: 'Command cmd_get_app_info not found' }))
    render(<App />)
    expect(await screen.findByText('Command cmd_get_app_info not found')).toBeInTheDocument()
  })

  it('shows an answer of another shape as its JSON text', async () => {
    installHost(async () => JSON.stringify({ ok: true, value: null }))
    render(<App />)
    expect(await screen.findByText('null')).toBeInTheDocument()
  })

  it('destroys the window when the program announces a close request', async () => {
    const post = installHost(async () => JSON.stringify({ ok: true, value: null }))
    render(<App />)
    await act(async () => {})
    await act(async () => window.__tesselog__!.dispatch('close-requested', null))
    expect(calls(post)).toContain('plugin:window|destroy')
  })
})
