import { commandsOf } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import type { Position } from '@/views/graph/graphModel'
import { runMutation } from '@/stores/mutation'

/** Stores a dragged node's new place. The drawing already shows it there: nothing is fetched again. */
export async function moveNode(transport: Transport, root: string, nodeId: string, to: Position): Promise<boolean> {
  const r = await runMutation(transport, () => commandsOf(transport).move_node({ root, nodeId, x: to.x, y: to.y }), {
    errorPrefix: '移动节点失败: ',
    bump: false,
  })
  return r.ok
}
