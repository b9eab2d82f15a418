import { create } from 'zustand'
import type { AppUpdateCheck } from '@/lib/commands'

// What the checks for a newer release found. The checks themselves are the settings'
// actions (views/settings/actions/checkForUpdate).
type UpdateState = {
  /** The last check that read the release manifest; kept when a later check fails. */
  result: AppUpdateCheck | null
  /** The last check failed: rejected, or answered without a manifest. */
  failed: boolean
  checking: boolean
  dismissedThisSession: boolean
  dismiss: () => void
}

export const useUpdateStore = create<UpdateState>()((set) => ({
  result: null,
  failed: false,
  checking: false,
  dismissedThisSession: false,
  dismiss: () => set({ dismissedThisSession: true }),
}))
