import { commandsOf, type TopicCandidate } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { runMutation } from '@/stores/mutation'

/** Creates a suggested topic with the records it was suggested for; answers whether it went through. */
export async function createSuggestedTopic(transport: Transport, root: string, s: TopicCandidate) {
  const core = commandsOf(transport)
  const r = await runMutation(transport, 
    async () => {
      await core.create_topic({ root, name: s.name })
      if (s.records.length > 0) await core.link_records_to_topic({ root, topicName: s.name, filenames: s.records })
    },
    { errorPrefix: '创建失败: ', success: `已创建主题「${s.name}」` },
  )
  return r.ok
}
