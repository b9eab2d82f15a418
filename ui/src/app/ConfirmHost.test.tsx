// The app's one confirmation dialog: what it asks, and how each way out answers.
import { act, fireEvent, render, screen, waitFor, within } from '@/test/render'
import { afterEach, describe, expect, it } from 'vitest'
import { confirmAction, useConfirmStore } from '@/stores/confirmStore'
import { ConfirmHost } from './ConfirmHost'

afterEach(() => useConfirmStore.setState({ question: null }))

async function ask(text: string) {
  let answer!: Promise<boolean>
  act(() => {
    answer = confirmAction(text)
  })
  return { answer, dialog: await screen.findByRole('dialog') }
}

describe('ConfirmHost', () => {
  it('shows the first line as the question and the rest as its explanation, 确定 focused first', async () => {
    render(<ConfirmHost />)
    const { dialog } = await ask('确定删除这条记录吗？\n此操作不可撤销。\n第二行说明')
    expect(within(dialog).getByRole('heading')).toHaveTextContent(/^确定删除这条记录吗？$/)
    const explanation = document.getElementById(dialog.getAttribute('aria-describedby') ?? '')
    expect(explanation?.textContent).toBe('此操作不可撤销。\n第二行说明')
    await waitFor(() => expect(within(dialog).getByRole('button', { name: '确定' })).toHaveFocus())
  })

  it.each([
    ['确定', true, (d: HTMLElement) => fireEvent.click(within(d).getByRole('button', { name: '确定' }))],
    ['取消', false, (d: HTMLElement) => fireEvent.click(within(d).getByRole('button', { name: '取消' }))],
    ['Escape', false, (d: HTMLElement) => fireEvent.keyDown(d, { key: 'Escape' })],
  ])('%s answers %s and closes the dialog', async (_name, yes, leave) => {
    render(<ConfirmHost />)
    const { answer, dialog } = await ask('清空当前输入与草稿？')
    act(() => leave(dialog))
    await expect(answer).resolves.toBe(yes)
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull())
    expect(useConfirmStore.getState().question).toBeNull()
  })

  it('a newer question answers the one still open with 取消 and takes its place', async () => {
    render(<ConfirmHost />)
    const first = await ask('第一个问题？')
    const second = await ask('第二个问题？')
    await expect(first.answer).resolves.toBe(false)
    expect(second.dialog).toHaveTextContent('第二个问题？')
    expect(second.dialog).not.toHaveTextContent('第一个问题？')
    act(() => fireEvent.click(within(second.dialog).getByRole('button', { name: '确定' })))
    await expect(second.answer).resolves.toBe(true)
  })
})
