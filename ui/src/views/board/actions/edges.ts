// What the board's actions share: the user's record–topic edge, and batches that
// stop at the first failure yet always fetch the board again.
import type { GraphEdge } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { runMutation } from '@/stores/mutation'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { recordTopicEdgeId } from '@/views/board/boardLogic'

export const recordTopicEdge = (recordId: string, topicId: string): GraphEdge => ({
  id: recordTopicEdgeId(recordId, topicId),
  from: recordId,
  to: topicId,
  weight: 1,
  source: 'user',
  confirmed: true,
})

export const refetchBoard = () => useWorkspaceStore.getState().bumpDataVersion()

/**
 * Runs the steps one after another; the first failure stops them (and is shown), and
 * the board is fetched again either way, unless its workspace was closed meanwhile.
 */
export async function runBatch(transport: Transport, steps: () => Promise<void>, done: string, errorPrefix: string) {
  const r = await runMutation(transport, steps, { errorPrefix, success: done, bump: false })
  if (!(!r.ok && r.late)) refetchBoard()
}
