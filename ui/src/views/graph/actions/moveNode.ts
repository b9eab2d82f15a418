import { commands } from '@/lib/commands'
import type { Position } from '@/views/graph/graphModel'
import { runMutation } from '@/stores/mutation'

/** Stores a dragged node's new place. The drawing already shows it there: nothing is fetched again. */
export async function moveNode(root: string, nodeId: string, to: Position): Promise<boolean> {
  const r = await runMutation(() => commands.move_node({ root, nodeId, x: to.x, y: to.y }), {
    errorPrefix: '移动节点失败: ',
    bump: false,
  })
  return r.ok
}
