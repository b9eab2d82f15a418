import { commands } from '@/lib/commands'
import { runMutation } from '@/stores/mutation'

/** Creates the goal the editor names but no goal file holds. */
export async function createMissingGoal(root: string, name: string) {
  await runMutation(() => commands.create_goal({ root, name }), {
    errorPrefix: '创建目标失败: ',
    success: `已创建目标「${name}」`,
  })
}
