// The topic board's key-topic row: topics that run across the monthly reports.
import { Loader2, Sparkles } from 'lucide-react'
import { Button } from '@/components/ui/button'
import type { TopicCandidate } from '@/lib/types'
import { SuggestionCard } from './GoalAiRow'
import { useSuggestionList } from './useSuggestionList'

export function KeyTopicRow({
  summaryCount,
  extract,
  createTopic,
}: {
  /** Number of monthly reports; null until known. */
  summaryCount: number | null
  extract: () => Promise<TopicCandidate[]>
  /** Answers whether the topic was created. */
  createTopic: (name: string) => Promise<boolean>
}) {
  const { list, busy, ask, drop } = useSuggestionList(extract, { errorPrefix: '提取失败: ', empty: '暂无跨月关键主题可提取' })

  let note = ''
  if (summaryCount === 0) note = '（请先在日历页生成月度总结）'
  else if (list.length > 0) note = `${list.length} 个关键主题`
  else if (!busy && summaryCount !== null && summaryCount > 0) note = `已有 ${summaryCount} 份月度总结`

  return (
    <div className="mb-2 flex flex-col gap-2" data-key-topics>
      <div className="flex flex-wrap items-center gap-2">
        <Button variant="outline" size="sm" disabled={busy || summaryCount === 0} onClick={() => void ask()}>
          {busy ? <Loader2 className="animate-spin" /> : <Sparkles />}
          提取关键主题
        </Button>
        <span className="text-xs text-muted-foreground">基于各月总结</span>
        {note && <span className="text-xs text-muted-foreground">{note}</span>}
      </div>
      {list.length > 0 && (
        <div className="grid grid-cols-[repeat(auto-fill,minmax(240px,1fr))] gap-2">
          {list.map((t, i) => (
            <SuggestionCard
              key={`${t.name}-${i}`}
              name={t.name}
              reason={t.reason}
              extra={t.records.length > 0 ? `涉及月份：${t.records.join('、')}` : null}
              action="创建为列"
              onApply={async () => {
                if (await createTopic(t.name)) drop(t.name)
              }}
              onDismiss={() => drop(t.name)}
            />
          ))}
        </div>
      )}
    </div>
  )
}
