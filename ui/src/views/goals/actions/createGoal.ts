import { commandsOf } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { runMutation } from '@/stores/mutation'
import { useGoalsStore } from '@/views/goals/goalsStore'

/** A new goal by name from the list's form; the form is busy while it runs. */
export async function createGoal(transport: Transport, root: string, name: string) {
  useGoalsStore.getState().setCreating(true)
  await runMutation(transport, () => commandsOf(transport).create_goal({ root, name }), {
    errorPrefix: '创建失败: ',
    success: `已创建目标「${name}」`,
  })
  useGoalsStore.getState().setCreating(false)
}
