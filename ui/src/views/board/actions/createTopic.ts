import { commands } from '@/lib/commands'
import { runMutation } from '@/stores/mutation'

/** A new topic by name; true when it was created. */
export async function createTopic(root: string, name: string): Promise<boolean> {
  const r = await runMutation(() => commands.create_topic({ root, name }), {
    errorPrefix: '创建失败: ',
    success: `已创建主题「${name}」`,
  })
  return r.ok
}
