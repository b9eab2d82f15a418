// The graph is asked for as soon as the graph page is chosen (see page.ts), and
// the canvas takes that answer when it first loads the same workspace at the same
// data version: the core reads the graph while the page is laid out.
import { commands } from '@/lib/commands'
import type { Graph } from '@/lib/types'
import { useWorkspaceStore } from '@/stores/workspaceStore'

let pending: { root: string; version: number; answer: Promise<Graph> } | null = null

export function prefetchGraph() {
  const { root, dataVersion } = useWorkspaceStore.getState()
  if (root === null) return
  const answer = commands.get_graph({ root })
  // A failure shows when the canvas takes the answer (or not at all if it never does).
  answer.catch(() => {})
  pending = { root, version: dataVersion, answer }
}

/** The prefetched graph of `root` if it is still current (once), else a new read. */
export function readGraph(root: string): Promise<Graph> {
  const p = pending
  pending = null
  if (p && p.root === root && p.version === useWorkspaceStore.getState().dataVersion) return p.answer
  return commands.get_graph({ root })
}
