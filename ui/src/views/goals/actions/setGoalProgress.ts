import { commandsOf } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { runMutation } from '@/stores/mutation'

/** The progress slider's value at the end of a gesture. */
export async function setGoalProgress(transport: Transport, root: string, name: string, progress: number) {
  await runMutation(transport, () => commandsOf(transport).update_goal_progress({ root, name, progress }), { errorPrefix: '进度更新失败: ' })
}
