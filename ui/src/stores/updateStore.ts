import { create } from 'zustand'
import { commands, type AppUpdateCheck } from '@/lib/commands'

type UpdateState = {
  /** The last check that read the release manifest; kept when a later check fails. */
  result: AppUpdateCheck | null
  /** The last check failed: rejected, or answered without a manifest. */
  failed: boolean
  checking: boolean
  dismissedThisSession: boolean
  check: () => Promise<void>
  recheck: () => Promise<void>
  dismiss: () => void
}

export const useUpdateStore = create<UpdateState>()((set, get) => {
  // The core answers every failure (no connection, a bad status, an unreadable
  // manifest) as "no update" without a manifest; that is a failed check, not news.
  const run = async (label: string) => {
    set({ checking: true })
    try {
      const answer = await commands.check_for_app_update()
      if (answer.manifest == null) set({ failed: true })
      else set({ result: answer, failed: false })
    } catch (e) {
      console.error(`[updateStore] ${label} failed`, e)
      set({ failed: true })
    } finally {
      set({ checking: false })
    }
  }
  return {
    result: null,
    failed: false,
    checking: false,
    dismissedThisSession: false,

    check: async () => {
      if (get().checking || get().result || get().failed) return
      await run('check')
    },

    recheck: async () => {
      set({ dismissedThisSession: false })
      await run('recheck')
    },

    dismiss: () => set({ dismissedThisSession: true }),
  }
})
