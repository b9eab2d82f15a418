// The goals page's AI row: goal and topic suggestions, each created or dismissed.
import { useRef, useState, type ReactNode } from 'react'
import { Check, Loader2, Sparkles, X } from 'lucide-react'
import { Button } from '@/components/ui/button'
import { handFocus } from '@/lib/focusRule'
import type { GoalCandidate, TopicCandidate } from '@/lib/types'
import { splitSuggestedTopics } from './suggestLogic'
import { useSuggestionList } from './useSuggestionList'

export type GoalAiRowProps = {
  suggestGoals: () => Promise<GoalCandidate[]>
  /** Creates the goal and its links; answers whether the suggestion is done. */
  createGoal: (s: GoalCandidate) => Promise<boolean>
  recommendTopics: () => Promise<TopicCandidate[]>
  createTopic: (s: TopicCandidate) => Promise<boolean>
  /** The workspace's topics by name, once the board is in: a suggested goal links only these. */
  knownTopics?: ReadonlyMap<string, string>
}

export function GoalAiRow({ suggestGoals, createGoal, recommendTopics, createTopic, knownTopics }: GoalAiRowProps) {
  const goals = useSuggestionList(suggestGoals, { errorPrefix: '推荐目标失败: ' })
  const topics = useSuggestionList(recommendTopics, { errorPrefix: '推荐失败: ', empty: '近 14 天无值得推荐的新主题' })
  const askGoals = useRef<HTMLButtonElement>(null)
  const askTopics = useRef<HTMLButtonElement>(null)
  // A suggestion done with hands the focus to the next one (its list's rows); the
  // last one, to the button that asked for them.
  const dropGoal = (name: string) => {
    if (goals.list.length === 1) handFocus(askGoals.current)
    goals.drop(name)
  }
  const dropTopic = (name: string) => {
    if (topics.list.length === 1) handFocus(askTopics.current)
    topics.drop(name)
  }

  return (
    <div className="mb-3 flex flex-col gap-2" data-ai-row>
      <div className="flex flex-wrap items-center gap-2">
        <Button ref={askGoals} variant="outline" size="sm" busy={goals.busy} onClick={() => void goals.ask()}>
          {goals.busy ? <Loader2 className="animate-spin" /> : <Sparkles />}
          AI 推荐目标
        </Button>
        <Button ref={askTopics} variant="outline" size="sm" busy={topics.busy} onClick={() => void topics.ask()}>
          {topics.busy ? <Loader2 className="animate-spin" /> : <Sparkles />}
          AI 推荐主题
        </Button>
        <span className="text-xs text-muted-foreground">推荐目标（立项级）/ 推荐主题（项目级，近 14 天）</span>
      </div>
      {goals.list.length > 0 && (
        <div className="grid grid-cols-[repeat(auto-fill,minmax(240px,1fr))] gap-2" data-focus-rows="">
          {goals.list.map((g, i) => {
            // Only the suggested topics the workspace holds are linked; the card says which are not.
            const { found, missing } = splitSuggestedTopics(g.suggestedTopics, knownTopics ?? new Map())
            return (
              <SuggestionCard
                key={`${g.name}-${i}`}
                name={g.name}
                reason={g.reason}
                extra={
                  found.length + missing.length > 0 ? (
                    <>
                      {found.length > 0 && <span className="block">建议主题：{found.join('、')}</span>}
                      {missing.length > 0 && (
                        <span className="block text-muted-foreground" data-missing-topics>
                          {knownTopics ? '工作区中没有' : '看板未载入，无法关联'}：{missing.join('、')}（不会关联）
                        </span>
                      )}
                    </>
                  ) : null
                }
                action={found.length > 0 ? `创建目标+${found.length}` : '创建目标'}
                onApply={async () => {
                  if (await createGoal(g)) dropGoal(g.name)
                }}
                onDismiss={() => dropGoal(g.name)}
              />
            )
          })}
        </div>
      )}
      {topics.list.length > 0 && (
        <div className="flex flex-col gap-1.5">
          <div className="text-xs font-medium text-muted-foreground">AI 推荐主题（近 14 天记录）：</div>
          <div className="grid grid-cols-[repeat(auto-fill,minmax(240px,1fr))] gap-2" data-focus-rows="">
            {topics.list.map((t, i) => (
              <SuggestionCard
                key={`${t.name}-${i}`}
                name={t.name}
                reason={t.reason}
                extra={null}
                action="创建"
                onApply={async () => {
                  if (await createTopic(t)) dropTopic(t.name)
                }}
                onDismiss={() => dropTopic(t.name)}
              />
            ))}
          </div>
        </div>
      )}
    </div>
  )
}

export function SuggestionCard({
  name,
  reason,
  extra,
  action,
  onApply,
  onDismiss,
}: {
  name: string
  reason?: string
  extra: ReactNode
  action: string
  onApply: () => Promise<void>
  onDismiss: () => void
}) {
  const [busy, setBusy] = useState(false)
  return (
    <div data-suggestion={name} data-focus-row="" className="flex flex-col gap-1 rounded-md border bg-muted/30 p-2 text-sm">
      <div className="flex items-start gap-2">
        <span className="min-w-0 flex-1 font-medium">{name}</span>
        <button type="button" aria-label="忽略" title="忽略" className="text-muted-foreground hover:text-foreground" onClick={onDismiss}>
          <X className="size-3.5" />
        </button>
      </div>
      {reason && <p className="text-xs text-muted-foreground">{reason}</p>}
      {extra && <div className="text-xs">{extra}</div>}
      <div>
        <Button
          size="xs"
          busy={busy}
          onClick={() => {
            setBusy(true)
            void onApply().finally(() => setBusy(false))
          }}
        >
          {busy ? <Loader2 className="animate-spin" /> : <Check />}
          {action}
        </Button>
      </div>
    </div>
  )
}
