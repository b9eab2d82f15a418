// The goal list beside the graph: the whole graph, or one goal's part of it.
import { Loader2 } from 'lucide-react'
import type { BoardGoal } from '@/lib/types'
import { cn } from '@/lib/cn'
import { ScrollArea } from '@/components/ui/scroll-area'
import { goalSubLabel } from './graphModel'

type Props = {
  /** Undefined until the goals have been read. */
  goals: BoardGoal[] | undefined
  selectedGoalId: string
  onSelectGoal: (nodeId: string) => void
  goalFailed: boolean
}

export function GraphGoalList({ goals, selectedGoalId, onSelectGoal, goalFailed }: Props) {
  return (
    <div className="flex h-full flex-col">
      <div className="px-3 pt-3 pb-2 text-xs font-semibold text-muted-foreground">目标</div>
      <ScrollArea className="min-h-0 flex-1">
        <div className="flex flex-col gap-1 px-2 pb-3">
          <Entry label="全部目标" sub="全局图谱" active={selectedGoalId === ''} onClick={() => onSelectGoal('')} />
          {goalFailed ? (
            <p className="px-2 py-1 text-xs text-destructive">加载目标失败</p>
          ) : goals === undefined ? (
            <p className="flex items-center gap-1.5 px-2 py-1 text-xs text-muted-foreground">
              <Loader2 className="size-3 animate-spin" />
              加载中…
            </p>
          ) : goals.length === 0 ? (
            <p className="px-2 py-1 text-xs text-muted-foreground">暂无目标，先到目标页创建。</p>
          ) : (
            goals.map((g) => (
              <Entry
                key={g.nodeId}
                label={g.name}
                sub={goalSubLabel(g)}
                progress={g.progress}
                active={selectedGoalId === g.nodeId}
                onClick={() => onSelectGoal(selectedGoalId === g.nodeId ? '' : g.nodeId)}
              />
            ))
          )}
        </div>
      </ScrollArea>
    </div>
  )
}

function Entry(props: { label: string; sub: string; progress?: number; active: boolean; onClick: () => void }) {
  const { label, sub, progress, active, onClick } = props
  return (
    <button
      type="button"
      title={`${label}（${sub}）`}
      aria-pressed={active}
      onClick={onClick}
      className={cn(
        'flex w-full flex-col gap-0.5 rounded-md px-2 py-1.5 text-left text-sm',
        // The selected entry keeps its colours under the pointer.
        active ? 'bg-accent text-accent-foreground' : 'hover:bg-muted',
      )}
    >
      <span dir="auto" className="truncate">{label}</span>
      <span className={cn('truncate text-xs', active ? 'opacity-90' : 'text-muted-foreground')}>{sub}</span>
      {progress !== undefined && (
        <span className="mt-0.5 h-1 w-full overflow-hidden rounded-full bg-muted">
          <span className="block h-full bg-emerald-500" style={{ width: `${Math.min(100, Math.max(0, progress))}%` }} />
        </span>
      )}
    </button>
  )
}
