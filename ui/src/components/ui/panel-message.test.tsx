import { act, fireEvent, render, screen, within } from '@/test/render'
import { describe, expect, it, vi } from 'vitest'
import { CommandError } from '@/lib/ipc'
import type { ClassifySuggestion } from '@/lib/types'
import { ClassifyPanel, RECORDS_TO_TOPICS } from '@/views/ai/ClassifyPanel'

const dump =
  'AI 分类失败: AI 调用失败: 无法识别的 AI 回复: {"api_key":"sk-1234","path":"/home/u/.config/x"}'

describe('a panel failure', () => {
  it('shows the short form and what to do; the whole text is behind 详情 and 复制', async () => {
    const writeText = vi.fn(async () => {})
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true })
    render(<ClassifyPanel enabled variant={RECORDS_TO_TOPICS} ask={() => Promise.reject<ClassifySuggestion[]>(new CommandError('unavailable', dump, ['AI 分类失败', 'AI 调用失败', '无法识别的 AI 回复']))} apply={async () => {}} />)
    fireEvent.click(screen.getByRole('button', { name: 'AI 推荐分类' }))
    const note = (await screen.findByText('AI 分类失败: AI 调用失败: 无法识别的 AI 回复')).closest('[data-panel-failure]') as HTMLElement
    expect(note).toHaveTextContent('请稍后重试，或检查「设置 → AI 模型」。')
    expect(document.body.textContent).not.toMatch(/sk-1234|\.config/)

    fireEvent.click(within(note).getByRole('button', { name: '详情' }))
    expect(within(note).getByText(dump)).toBeInTheDocument()
    fireEvent.click(within(note).getByRole('button', { name: '收起详情' }))
    expect(document.body.textContent).not.toMatch(/sk-1234/)

    await act(async () => fireEvent.click(within(note).getByRole('button', { name: '复制' })))
    expect(writeText).toHaveBeenCalledWith(dump)
  })

  it('a short plain failure is shown whole, with nothing more behind 详情', async () => {
    render(<ClassifyPanel enabled variant={RECORDS_TO_TOPICS} ask={() => Promise.reject<ClassifySuggestion[]>('AI 推荐功能已关闭')} apply={async () => {}} />)
    fireEvent.click(screen.getByRole('button', { name: 'AI 推荐分类' }))
    const note = (await screen.findByText('AI 推荐功能已关闭')).closest('[data-panel-failure]') as HTMLElement
    expect(within(note).queryByRole('button', { name: '详情' })).toBeNull()
    expect(within(note).getByRole('button', { name: '复制' })).toBeInTheDocument()
  })
})
