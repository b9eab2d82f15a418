// The goals page: every goal with its progress and topics, the topics that
// belong to none, and the AI goal and topic suggestions.
import { useState } from 'react'
import { commands, type BoardGoal, type GoalBoardData, type GoalCandidate, type TopicCandidate, type TopicGoalSuggestion } from '@/lib/commands'
import { runMutation } from '@/stores/mutation'
import { notify } from '@/lib/notify'
import { useCommandQuery } from '@/stores/useCommandQuery'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { ClassifyPanel, TOPICS_TO_GOALS } from '@/views/ai/ClassifyPanel'
import { GoalAiRow } from '@/views/ai/GoalAiRow'
import { topicIdsByName } from '@/views/ai/suggestLogic'
import { useAiFlags } from '@/views/ai/useAiFlags'
import { RenamePanel } from '@/components/board/RenamePanel'
import { GoalBoard, ProgressRow } from './GoalBoard'
import { reconcileSelection } from '@/lib/selection'

export default function GoalsPage() {
  const root = useWorkspaceStore((s) => s.root)
  const { data: board } = useCommandQuery((r) => commands.get_goal_board({ root: r }), [])
  const { enableRecommend } = useAiFlags(root)
  const [chosen, setSelected] = useState<string | null>(null)
  const [creating, setCreating] = useState(false)
  const [renaming, setRenaming] = useState<string | null>(null)

  // The selection follows the board: kept while its goal is there, else the first.
  const selected = board ? reconcileSelection(chosen, board.goals.map((g) => g.nodeId)) : chosen
  if (selected !== chosen) setSelected(selected)

  if (!root) return null

  const link = (topicNodeId: string, goalName: string) =>
    void runMutation(() => commands.link_topic_to_goal({ root, topicNodeId, goalName }), {
      errorPrefix: '归入失败: ',
      success: `已将主题归入目标「${goalName}」`,
    })
  const unlink = (topicNodeId: string) =>
    void runMutation(() => commands.unlink_topic_from_goal({ root, topicNodeId }), {
      errorPrefix: '移除失败: ',
      success: '已将主题移到待分配',
    })
  const create = async (name: string) => {
    setCreating(true)
    await runMutation(() => commands.create_goal({ root, name }), {
      errorPrefix: '创建失败: ',
      success: `已创建目标「${name}」`,
    })
    setCreating(false)
  }
  const rename = async (oldName: string, newName: string) => {
    const r = await runMutation(() => commands.rename_goal({ root, oldName, newName }), {
      errorPrefix: '重命名失败: ',
      success: `已重命名「${oldName}」→「${newName}」`,
    })
    if (!r.ok) throw r.error
  }
  const progress = async (goal: BoardGoal, value: number) => {
    await runMutation(() => commands.update_goal_progress({ root, name: goal.name, progress: value }), {
      errorPrefix: '进度更新失败: ',
    })
  }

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
          createGoal={(s) => createSuggestedGoal(root, s, board)}
          recommendTopics={() => commands.ai_recommend_topics({ root })}
          createTopic={(s) => createSuggestedTopic(root, s)}
        />
      )}
      {board ? (
        <GoalBoard
          board={board}
          selectedGoal={selected}
          onSelect={setSelected}
          onLink={link}
          onUnlink={unlink}
          onCreate={create}
          creating={creating}
          renamingGoal={renaming}
          onRequestRename={(id) => setRenaming((r) => (r === id ? null : id))}
          renderRename={(goal) => (
            <RenamePanel
              key={goal.name}
              title="重命名目标"
              placeholder="新目标名（≤30 字）"
              currentName={goal.name}
              onRename={rename}
              onClose={() => setRenaming(null)}
            />
          )}
          renderProgress={(goal) => <ProgressRow progress={goal.progress} onCommit={(v) => progress(goal, v)} />}
          classifyPanel={
            <ClassifyPanel<TopicGoalSuggestion>
              enabled={enableRecommend}
              variant={TOPICS_TO_GOALS}
              ask={() => commands.ai_classify_topics_to_goals({ root })}
              apply={(ticked) => applyTopicsToGoals(root, ticked, board)}
            />
          }
        />
      ) : (
        <p className="text-sm text-muted-foreground">加载目标看板…</p>
      )}
    </div>
  )
}

/** Creates a suggested goal and links the suggested topics found on the board; answers whether it was created. */
export async function createSuggestedGoal(root: string, s: GoalCandidate, board: GoalBoardData | undefined) {
  const made = await runMutation(() => commands.create_goal({ root, name: s.name }), {
    errorPrefix: '创建失败: ',
    bump: false,
  })
  if (!made.ok) return false
  let linked = 0
  if (s.suggestedTopics?.length && board) {
    const ids = topicIdsByName(board)
    for (const name of s.suggestedTopics) {
      const topicNodeId = ids.get(name)
      if (!topicNodeId) continue
      // A failed link leaves the goal as created; the user can link by hand.
      await commands.link_topic_to_goal({ root, topicNodeId, goalName: s.name }).then(
        () => linked++,
        () => {},
      )
    }
  }
  useWorkspaceStore.getState().bumpDataVersion()
  notify.success(linked > 0 ? `已创建目标「${s.name}」并关联 ${linked} 个主题` : `已创建目标「${s.name}」`)
  return true
}

export async function createSuggestedTopic(root: string, s: TopicCandidate) {
  const r = await runMutation(
    async () => {
      await commands.create_topic({ root, name: s.name })
      if (s.records.length > 0) await commands.link_records_to_topic({ root, topicName: s.name, filenames: s.records })
    },
    { errorPrefix: '创建失败: ', success: `已创建主题「${s.name}」` },
  )
  return r.ok
}

export async function applyTopicsToGoals(root: string, ticked: TopicGoalSuggestion[], board: GoalBoardData) {
  const ids = topicIdsByName(board)
  let linked = 0
  for (const s of ticked) {
    if (!s.goalName) continue
    const topicNodeId = ids.get(s.topicName)
    if (!topicNodeId) continue
    const goalName = s.goalName
    const r = await runMutation(() => commands.link_topic_to_goal({ root, topicNodeId, goalName }), {
      errorPrefix: `归入「${goalName}」失败: `,
      bump: false,
    })
    if (r.ok) linked++
  }
  if (linked > 0) {
    useWorkspaceStore.getState().bumpDataVersion()
    notify.success(`已将 ${linked} 个主题归入目标`)
  }
}
