// The app's confirmation dialog in page tests: mount it beside the page, then
// answer the question it shows.
import { fireEvent, screen, within } from '@/test/render'
import { expect, vi } from 'vitest'
import { answerConfirm, useConfirmStore } from '@/stores/confirmStore'

export { ConfirmHost } from '@/app/ConfirmHost'

/** Waits for the dialog asking `question` and clicks 确定 or 取消 in it. */
export async function answerDialog(question: string, button: '确定' | '取消') {
  const dialog = await screen.findByRole('dialog')
  expect(dialog).toHaveTextContent(question)
  fireEvent.click(within(dialog).getByRole('button', { name: button }))
}

/** Runs an action that asks a question first (without a host mounted) and says yes to it. */
export async function confirming<T>(run: () => Promise<T>): Promise<T> {
  const running = run()
  await vi.waitFor(() => expect(useConfirmStore.getState().question).not.toBeNull())
  answerConfirm(true)
  return running
}
