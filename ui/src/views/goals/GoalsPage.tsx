// The goals page: every goal with its progress and topics, the topics that
// belong to none, and the AI goal and topic suggestions.
import { useEffect, useMemo } from 'react'
import { useCommands, type TopicGoalSuggestion } from '@/lib/commands'
import { useTransport } from '@/lib/ipc'
import { useCommandQuery } from '@/stores/useCommandQuery'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { ClassifyPanel, TOPICS_TO_GOALS } from '@/views/ai/ClassifyPanel'
import { GoalAiRow } from '@/views/ai/GoalAiRow'
import { useAiFlags } from '@/views/ai/useAiFlags'
import { topicIdsByName, topicMissing } from '@/views/ai/suggestLogic'
import { applyTopicsToGoals } from './actions/applyTopicsToGoals'
import { createSuggestedGoal } from './actions/createSuggestedGoal'
import { createSuggestedTopic } from './actions/createSuggestedTopic'
import { GoalBoard } from './GoalBoard'
import { useGoalsStore } from './goalsStore'

export default function GoalsPage() {
  const transport = useTransport()
  const commands = useCommands()
  const root = useWorkspaceStore((s) => s.root)
  const { data: board } = useCommandQuery((r) => commands.get_goal_board({ root: r }), [])
  const { enableRecommend } = useAiFlags(root)
  // The topics a suggestion may name: only these can be linked.
  const topics = useMemo(() => (board ? topicIdsByName(board) : new Map<string, string>()), [board])
  // The page's state goes with the page.
  useEffect(() => () => useGoalsStore.getState().reset(), [])

  if (!root) return null

  return (
    <div data-page="goal" className="flex min-h-0 flex-1 flex-col p-4">
      <header className="mb-3 flex items-baseline gap-3">
        <h1 className="text-lg font-semibold">目标</h1>
        {board && (
          <span className="text-xs text-muted-foreground">
            共 {board.goals.length} 个目标 · {board.unassigned.length} 个待分配主题
          </span>
        )}
      </header>
      {enableRecommend && (
        <GoalAiRow
          suggestGoals={() => commands.ai_suggest_goals({ root })}
          createGoal={(s) => createSuggestedGoal(transport, root, s, board)}
          recommendTopics={() => commands.ai_recommend_topics({ root })}
          createTopic={(s) => createSuggestedTopic(transport, root, s)}
          knownTopics={board ? topics : undefined}
        />
      )}
      {board ? (
        <GoalBoard
          root={root}
          board={board}
          classifyPanel={
            <ClassifyPanel<TopicGoalSuggestion>
              enabled={enableRecommend}
              variant={TOPICS_TO_GOALS}
              ask={() => commands.ai_classify_topics_to_goals({ root })}
              apply={(ticked) => applyTopicsToGoals(transport, root, ticked, board)}
              unavailable={topicMissing(topics)}
            />
          }
        />
      ) : (
        <p className="text-sm text-muted-foreground">加载目标看板…</p>
      )}
    </div>
  )
}
