import { create } from 'zustand'
import { commands, type AppUpdateCheck } from '@/lib/commands'

export function noUpdate(version: string): AppUpdateCheck {
  return { hasUpdate: false, currentVersion: version, latestVersion: version, manifest: null }
}

type UpdateState = {
  result: AppUpdateCheck | null
  checking: boolean
  dismissedThisSession: boolean
  check: () => Promise<void>
  recheck: () => Promise<void>
  dismiss: () => void
}

export const useUpdateStore = create<UpdateState>()((set, get) => ({
  result: null,
  checking: false,
  dismissedThisSession: false,

  check: async () => {
    if (get().checking || get().result) return
    set({ checking: true })
    try {
      set({ result: await commands.check_for_app_update() })
    } catch (e) {
      console.error('[updateStore] check failed', e)
      set({ result: noUpdate('0.0.0') })
    } finally {
      set({ checking: false })
    }
  },

  recheck: async () => {
    set({ checking: true, dismissedThisSession: false })
    try {
      set({ result: await commands.check_for_app_update() })
    } catch (e) {
      console.error('[updateStore] recheck failed', e)
      set((s) => ({ result: s.result ?? noUpdate('0.0.0') }))
    } finally {
      set({ checking: false })
    }
  },

  dismiss: () => set({ dismissedThisSession: true }),
}))
