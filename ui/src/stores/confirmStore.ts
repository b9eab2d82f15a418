// Every yes/no question of the pages goes through the app's own modal dialog
// (ConfirmHost), never the web view's window.confirm: the same look, texts,
// keyboard and focus everywhere.
import { create } from 'zustand'
import { handledElsewhere } from '@/lib/tooltipKeys'
import { useNavStore } from '@/stores/navStore'

type Question = { text: string; answer: (yes: boolean) => void }

type ConfirmState = {
  question: Question | null
  /** What had the focus when the question came (the button that asked, mostly): the
   * dialog gives the focus back to it when it closes. */
  opener: Element | null
}

export const useConfirmStore = create<ConfirmState>(() => ({ question: null, opener: null }))

/** The element that had the focus when the open (or last) question came. */
export const confirmOpener = () => useConfirmStore.getState().opener

/**
 * Asks `text` (first line the question, further lines its explanation) and
 * resolves true on 确定, false on 取消, Escape or a newer question.
 */
export function confirmAction(text: string): Promise<boolean> {
  return new Promise<boolean>((resolve) => {
    const before = useConfirmStore.getState().question
    before?.answer(false)
    useConfirmStore.setState({ question: { text, answer: resolve }, ...(before ? {} : { opener: document.activeElement }) })
  })
}

/** Answers the open question (the host's buttons and Escape). */
export function answerConfirm(yes: boolean) {
  const q = useConfirmStore.getState().question
  if (!q) return
  useConfirmStore.setState({ question: null })
  q.answer(yes)
}

/**
 * Whether a page's own keys must stay still: another handler took the key (the
 * settings overlay's Escape), or a modal dialog or the settings overlay is open
 * above the page.
 */
export function pageKeysBlocked(e: { defaultPrevented: boolean }): boolean {
  return (
    handledElsewhere(e) ||
    useConfirmStore.getState().question !== null ||
    useNavStore.getState().settingsOpen ||
    document.querySelector('[data-slot="dialog-content"]') !== null
  )
}
