// The goals page's own state: the goal chosen in the list, the goal whose rename
// panel is open, and whether a new goal is being created. It lives while the page
// is shown: the page resets it when it goes.
import { useEffect } from 'react'
import { create } from 'zustand'
import type { GoalBoardData } from '@/lib/commands'
import { reconcileSelection } from '@/lib/selection'

type GoalsFields = {
  /** The goal the user chose; the shown one is `useSelectedGoal`'s. */
  chosen: string | null
  /** The goal whose rename panel is open. */
  renaming: string | null
  creating: boolean
}

type GoalsActions = {
  select: (goalNodeId: string | null) => void
  toggleRenaming: (goalNodeId: string) => void
  closeRename: () => void
  setCreating: (creating: boolean) => void
  reset: () => void
}

const initial = (): GoalsFields => ({ chosen: null, renaming: null, creating: false })

export const useGoalsStore = create<GoalsFields & GoalsActions>()((set) => ({
  ...initial(),
  select: (chosen) => set({ chosen }),
  toggleRenaming: (id) => set((s) => ({ renaming: s.renaming === id ? null : id })),
  closeRename: () => set({ renaming: null }),
  setCreating: (creating) => set({ creating }),
  reset: () => set(initial()),
}))

/** The selected goal: the chosen one while it is on the board, else the first (which then becomes the chosen one). */
export function useSelectedGoal(board: GoalBoardData): string | null {
  const chosen = useGoalsStore((s) => s.chosen)
  const selected = reconcileSelection(
    chosen,
    board.goals.map((g) => g.nodeId),
  )
  useEffect(() => {
    if (selected !== useGoalsStore.getState().chosen) useGoalsStore.getState().select(selected)
  }, [selected])
  return selected
}
