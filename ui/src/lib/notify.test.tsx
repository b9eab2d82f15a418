import { act, render, screen, waitFor } from '@testing-library/react'
import { toast } from 'sonner'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { Toaster } from '@/components/ui/toaster'
import { notify, withCopy } from './notify'

afterEach(() => {
  act(() => toast.dismiss())
})

describe('copy action', () => {
  const action = { label: 'x', onClick: () => {} }
  const cases: [string, unknown, object, string | null][] = [
    ['text message gets 复制', 'saved', {}, '复制'],
    ['element without copyValue gets none', <b key="b">x</b>, {}, null],
    ['element with copyValue gets 复制', <b key="b">x</b>, { copyValue: 'x' }, '复制'],
    ['hideCopy removes it', 'saved', { hideCopy: true }, null],
    ['explicit action replaces it', 'saved', { action }, 'x'],
  ]
  it.each(cases)('%s', (_, message, options, label) => {
    const out = withCopy(message as string, options) as { action?: { label: string } }
    expect(out.action?.label ?? null).toBe(label)
    expect(out).not.toHaveProperty('copyValue')
  })

  it('clicking 复制 writes the text and shows 已复制到剪贴板', async () => {
    const writeText = vi.fn(async () => {})
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true })
    render(<Toaster />)
    act(() => {
      notify.error('保存失败: disk full')
    })
    const copy = await screen.findByRole('button', { name: '复制' })
    act(() => copy.click())
    expect(writeText).toHaveBeenCalledWith('保存失败: disk full')
    expect(await screen.findByText('已复制到剪贴板')).toBeInTheDocument()
    // The confirmation itself offers no copy button.
    expect(screen.getAllByRole('button', { name: '复制' })).toHaveLength(1)
  })

  it('clicking a toast icon closes that toast only', async () => {
    render(<Toaster />)
    act(() => {
      notify.success('one')
      notify.info('two')
    })
    const icon = (await screen.findByText('one')).closest('[data-sonner-toast]')!.querySelector('[title="点击关闭"]')!
    act(() => (icon as HTMLElement).click())
    await waitFor(() => expect(screen.queryByText('one')).toBeNull())
    expect(screen.getByText('two')).toBeInTheDocument()
  })
})
