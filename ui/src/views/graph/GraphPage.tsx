// The graph page: the goal list on the left, the canvas area on the right.
import { useState } from 'react'
import { useCommands } from '@/lib/commands'
import { cn } from '@/lib/cn'
import { useCommandQuery } from '@/stores/useCommandQuery'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { SidePaneLayout } from '@/components/SidePaneLayout'
import { GraphCanvas } from './GraphCanvas'
import { GraphGoalList } from './GraphGoalList'

export default function GraphPage() {
  const commands = useCommands()
  const root = useWorkspaceStore((s) => s.root)
  const board = useCommandQuery((r) => commands.get_goal_board({ root: r }), [])
  const [selectedGoalId, setSelectedGoalId] = useState('')
  const [showAnalysis, setShowAnalysis] = useState(true)
  if (root === null) return null

  const goals = board.data?.goals ?? []
  const focused = goals.find((g) => g.nodeId === selectedGoalId)
  return (
    <SidePaneLayout
      pageKey="graph"
      dataPage="graph"
      className="min-w-0"
      mainClassName="flex min-w-0"
      side={
        <GraphGoalList
          goals={board.data?.goals}
          selectedGoalId={selectedGoalId}
          onSelectGoal={setSelectedGoalId}
          goalFailed={board.error !== undefined}
        />
      }
    >
      {/* A new workspace gets a new canvas, with its handlers attached afresh. */}
      <GraphCanvas
        key={root}
        focusGoalId={selectedGoalId || undefined}
        focusGoalName={focused?.name}
        showAnalysis={showAnalysis}
        onToggleAnalysis={() => setShowAnalysis((v) => !v)}
        analysisClassName={cn('hidden w-56 shrink-0 flex-col border-l border-border lg:flex', !showAnalysis && 'lg:hidden')}
      />
    </SidePaneLayout>
  )
}
