import { commands } from '@/lib/commands'
import { runMutation } from '@/stores/mutation'

/** The progress slider's value at the end of a gesture. */
export async function setGoalProgress(root: string, name: string, progress: number) {
  await runMutation(() => commands.update_goal_progress({ root, name, progress }), { errorPrefix: '进度更新失败: ' })
}
