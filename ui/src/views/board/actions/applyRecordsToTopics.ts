import { commandsOf, type ClassifySuggestion } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { notify } from '@/lib/notify'
import { runMutation } from '@/stores/mutation'
import { groupByTopic } from '@/views/ai/suggestLogic'
import { refetchBoard } from './edges'

/** Files the ticked AI suggestions into their topics, topic by topic; a failed topic is shown and skipped. */
export async function applyRecordsToTopics(transport: Transport, root: string, ticked: ClassifySuggestion[]) {
  const groups = groupByTopic(ticked)
  let count = 0
  for (const g of groups) {
    const r = await runMutation(transport, 
      () => commandsOf(transport).link_records_to_topic({ root, topicName: g.topicName, filenames: g.filenames }),
      { errorPrefix: `归入「${g.topicName}」失败: `, bump: false },
    )
    if (r.ok) count += g.filenames.length
    else if (r.late) return
  }
  if (count > 0) {
    refetchBoard()
    notify.success(`已将 ${count} 条记录归入 ${groups.length} 个主题`)
  }
}
