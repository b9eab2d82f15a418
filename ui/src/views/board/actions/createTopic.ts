import { commandsOf } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { runMutation } from '@/stores/mutation'
import { useBoardStore } from '@/views/board/boardStore'

/** A new topic by name; true when it was created. */
export async function createTopic(transport: Transport, root: string, name: string): Promise<boolean> {
  const r = await runMutation(transport, () => commandsOf(transport).create_topic({ root, name }), {
    errorPrefix: '创建失败: ',
    success: `已创建主题「${name}」`,
  })
  return r.ok
}

/** A new topic from the tree's form or a card's menu: the tree's form is busy while it runs. */
export async function createTopicFromForm(transport: Transport, root: string, name: string) {
  useBoardStore.getState().setCreating(true)
  await createTopic(transport, root, name)
  useBoardStore.getState().setCreating(false)
}
