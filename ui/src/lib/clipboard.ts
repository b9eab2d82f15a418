// Writing to the system clipboard. The desktop program's web view does not let the
// page write the clipboard itself (navigator.clipboard is missing or refuses on the
// app's scheme), so a copy goes to the program's clipboard over the window's
// transport, which the page's entry lends through a window event (as the error log
// is reached); the browser's own clipboard is the fallback (a page shown in a
// browser, as the browser tests do).
import { plugin } from './commands'
import { errorText, type Transport } from './ipc'

const COPY_REQUEST = 'tesselog:copy-request'
/** A copy asked for: the listener that takes it sets `written`. */
type CopyRequest = { text: string; written: Promise<unknown> | null }

/** Lets the program's clipboard, reached over `transport`, take the page's copies; returns the remover. The page's entry calls it once. */
export function provideClipboard(transport: Transport): () => void {
  const listener = (e: Event) => {
    const request = (e as CustomEvent<CopyRequest>).detail
    request.written ??= plugin(transport, 'plugin:clipboard|write_text', request.text)
  }
  window.addEventListener(COPY_REQUEST, listener)
  return () => window.removeEventListener(COPY_REQUEST, listener)
}

/** Puts `text` on the system clipboard; rejects, naming each way tried, when none took it. */
export async function writeClipboard(text: string): Promise<void> {
  const causes: string[] = []
  const request: CopyRequest = { text, written: null }
  window.dispatchEvent(new CustomEvent(COPY_REQUEST, { detail: request }))
  if (request.written) {
    try {
      await request.written
      return
    } catch (e) {
      causes.push(errorText(e))
    }
  }
  try {
    if (!navigator.clipboard?.writeText) throw new Error('no clipboard in this web view')
    await navigator.clipboard.writeText(text)
    return
  } catch (e) {
    causes.push(errorText(e))
  }
  throw new Error(causes.join('; '))
}
