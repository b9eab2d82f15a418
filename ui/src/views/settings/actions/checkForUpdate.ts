import { commandsOf } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { useUpdateStore } from '@/stores/updateStore'

// The core answers every failure (no connection, a bad status, an unreadable
// manifest) as "no update" without a manifest; that is a failed check, not news.
async function runCheck(transport: Transport, label: string) {
  useUpdateStore.setState({ checking: true })
  try {
    const answer = await commandsOf(transport).check_for_app_update()
    if (answer.manifest == null) useUpdateStore.setState({ failed: true })
    else useUpdateStore.setState({ result: answer, failed: false })
  } catch (e) {
    console.error(`[updateStore] ${label} failed`, e)
    useUpdateStore.setState({ failed: true })
  } finally {
    useUpdateStore.setState({ checking: false })
  }
}

/** Checks for a newer release once per page load (not again after a result or a failure). */
export async function checkForUpdate(transport: Transport): Promise<void> {
  const s = useUpdateStore.getState()
  if (s.checking || s.result || s.failed) return
  await runCheck(transport, 'check')
}

/** Checks again on the user's asking, and shows the outcome even if it was dismissed before. */
export async function recheckForUpdate(transport: Transport): Promise<void> {
  useUpdateStore.setState({ dismissedThisSession: false })
  await runCheck(transport, 'recheck')
}
