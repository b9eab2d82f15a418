import { commandsOf, type RecordDraft } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { localDate } from '@/lib/dates'
import { notify } from '@/lib/notify'
import { runMutation } from '@/stores/mutation'
import { timesForDates } from '@/views/ai/suggestLogic'
import { refetchBoard } from './edges'

/** Saves the AI's record drafts of a topic, each at a free time of its day; a failed one is shown and skipped. */
export async function saveTopicDrafts(transport: Transport, root: string, topicName: string, drafts: RecordDraft[]) {
  const core = commandsOf(transport)
  const today = localDate()
  const dates = drafts.map((d) => d.date?.trim() || today)
  const times = await timesForDates(
    dates,
    (date) =>
      core.list_records_by_date({ root, date }).then(
        (records) => new Set(records.map((r) => r.time)),
        () => new Set<string>(),
      ),
    new Date(),
  )
  let saved = 0
  for (const [i, d] of drafts.entries()) {
    const time = times[i]
    const r = await runMutation(transport, async () => {
      if (time === null) throw '当天已无空闲时间'
      await core.save_record({
        root,
        skipClearDraft: true,
        record: {
          date: dates[i],
          time,
          title: d.title.trim(),
          content: d.content.trim(),
          ratings: { initiative: 0, focus: 0, persistence: 0, affect: 0, reflection: 0 },
          goal: null,
          topics: [topicName],
          filename: '',
        },
      })
    }, { errorPrefix: `保存「${d.title}」失败: `, bump: false })
    if (r.ok) saved++
    else if (r.late) return
  }
  if (saved > 0) {
    refetchBoard()
    notify.success(`已为「${topicName}」生成 ${saved} 条工作记录`)
  }
}
