// The app's confirmation dialog in page tests: mount it beside the page, then
// answer the question it shows.
import { fireEvent, screen, within } from '@testing-library/react'
import { expect } from 'vitest'

export { ConfirmHost } from '@/app/ConfirmHost'

/** Waits for the dialog asking `question` and clicks 确定 or 取消 in it. */
export async function answerDialog(question: string, button: '确定' | '取消') {
  const dialog = await screen.findByRole('dialog')
  expect(dialog).toHaveTextContent(question)
  fireEvent.click(within(dialog).getByRole('button', { name: button }))
}
