import { act, render, screen, waitFor } from '@/test/render'
import { toast } from 'sonner'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { Toaster } from '@/components/ui/toaster'
import { findToastText } from '@/test/toasts'
import { provideClipboard, writeClipboard } from './clipboard'
import { createTransport } from './ipc'
import { copyAndSay, notify } from './notify'

let removeProgram: (() => void) | null = null

/** A program whose clipboard answers `reply` (the host's JSON text) to every call. */
function program(reply: string) {
  const postMessage = vi.fn(async (_message: string) => reply)
  removeProgram?.()
  removeProgram = provideClipboard(createTransport({ post: () => ({ postMessage }) }))
  return postMessage
}

/** The page's own clipboard (navigator.clipboard): absent, or writing through `writeText`. */
function pageClipboard(writeText?: (text: string) => Promise<void>) {
  Object.defineProperty(navigator, 'clipboard', { value: writeText ? { writeText } : undefined, configurable: true })
}

afterEach(async () => {
  removeProgram?.()
  removeProgram = null
  pageClipboard(undefined)
  act(() => toast.dismiss())
  await waitFor(() => expect(document.querySelector('[data-sonner-toast]')).toBeNull())
})

describe('writeClipboard', () => {
  it("goes through the program's clipboard, not the page's", async () => {
    const posted = program('{"ok":true,"value":null}')
    const writeText = vi.fn(async () => {})
    pageClipboard(writeText)
    await writeClipboard('保存失败: 磁盘已满')
    expect(posted).toHaveBeenCalledTimes(1)
    expect(JSON.parse(posted.mock.calls[0][0])).toEqual({ cmd: 'plugin:clipboard|write_text', args: { text: '保存失败: 磁盘已满' } })
    expect(writeText).not.toHaveBeenCalled()
  })

  it("falls back to the page's clipboard when the program's refuses, and names every cause when none takes it", async () => {
    program('{"ok":false,"error":"no display for the clipboard","kind":"unavailable"}')
    const writeText = vi.fn(async () => {})
    pageClipboard(writeText)
    await writeClipboard('x')
    expect(writeText).toHaveBeenCalledWith('x')

    pageClipboard(async () => {
      throw new DOMException('Write permission denied.', 'NotAllowedError')
    })
    await expect(writeClipboard('x')).rejects.toThrow('no display for the clipboard; Write permission denied.')
    pageClipboard(undefined)
    removeProgram?.()
    removeProgram = null
    await expect(writeClipboard('x')).rejects.toThrow('no clipboard in this web view')
  })
})

describe('复制 on a failure toast', () => {
  it('says so when nothing could be copied, and offers no 复制 on that', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    render(<Toaster />)
    act(() => {
      notify.error('保存失败: disk full', { duration: Infinity })
    })
    const success = vi.spyOn(toast, 'success')
    const copy = await screen.findByRole('button', { name: '复制' })
    act(() => copy.click())
    const failed = await findToastText('复制失败：无法写入剪贴板')
    expect(failed.closest('[data-sonner-toast]')!.querySelector('[data-action]')).toBeNull()
    expect(success).not.toHaveBeenCalled()
    success.mockRestore()
  })

  it('copies through the program and confirms', async () => {
    const posted = program('{"ok":true,"value":null}')
    render(<Toaster />)
    await act(async () => {
      expect(await copyAndSay('打开工作区失败: 路径不存在: /a/very/long/path')).toBe(true)
    })
    expect(JSON.parse(posted.mock.calls[0][0]).args).toEqual({ text: '打开工作区失败: 路径不存在: /a/very/long/path' })
    await screen.findByText('已复制到剪贴板')
  })
})
