import { commandsOf } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { runMutation } from '@/stores/mutation'

/** Creates the goal the editor names but no goal file holds. */
export async function createMissingGoal(transport: Transport, root: string, name: string) {
  await runMutation(transport, () => commandsOf(transport).create_goal({ root, name }), {
    errorPrefix: '创建目标失败: ',
    success: `已创建目标「${name}」`,
  })
}
