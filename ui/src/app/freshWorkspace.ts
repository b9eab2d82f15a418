// What the page keeps of one workspace goes when it closes or another one opens,
// so the next workspace never shows the last one's todo count, journal selection,
// AI tasks or board and goal data until its pages are visited. (The record editor's
// store clears itself on the same change; see draftStore.)
import { useLlmTaskStore } from '@/stores/llmTaskStore'
import { useNavStore } from '@/stores/navStore'
import { useTodoStore } from '@/stores/todoStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { useBoardStore } from '@/views/board/boardStore'
import { useGoalsStore } from '@/views/goals/goalsStore'

/** Starts every workspace's stores afresh on each change of the open workspace; returns the unsubscribe. */
export function startFreshOnWorkspaceChange(): () => void {
  return useWorkspaceStore.subscribe((now, before) => {
    if (now.root === before.root) return
    useTodoStore.getState().reset()
    useLlmTaskStore.getState().closeWorkspace()
    useBoardStore.getState().reset()
    useGoalsStore.getState().reset()
    const nav = useNavStore.getState()
    nav.resetPageParams()
    if (nav.focusModeOpen) nav.exitFocusMode()
  })
}
