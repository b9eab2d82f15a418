// The goal board: goal list on the left, the selected goal's topics in the
// middle, unassigned topics on the right; topics move between the two right
// columns by dragging. It reads the page's store and calls its actions.
import { useEffect, useRef, useState, type ReactNode } from 'react'
import { EllipsisVertical, GripVertical } from 'lucide-react'
import type { BoardTopicItem, GoalBoardData } from '@/lib/types'
import { cn } from '@/lib/cn'
import { usePointerDrag } from '@/lib/usePointerDrag'
import { useWindowedGrid, useWindowedList } from '@/lib/useWindowedList'
import { useTransport } from '@/lib/ipc'
import { WindowedCells, WindowedRows } from '@/components/WindowedRows'
import { DragBanner, DragGhost, DropZone, HelpLine, ZoneHeaderButton } from '@/components/board/DragParts'
import { NewNameForm } from '@/components/board/NewNameForm'
import { RenamePanel } from '@/components/board/RenamePanel'
import { SideSplit } from '@/components/board/SideSplit'
import { createGoal } from './actions/createGoal'
import { linkTopic } from './actions/linkTopic'
import { renameGoal } from './actions/renameGoal'
import { setGoalProgress } from './actions/setGoalProgress'
import { unlinkTopic } from './actions/unlinkTopic'
import { UNASSIGNED_ZONE, weightBadge } from './goalLogic'
import { useGoalsStore, useSelectedGoal } from './goalsStore'

export type GoalBoardProps = {
  root: string
  board: GoalBoardData
  /** The AI's topic-to-goal suggestions, above the unassigned topics. */
  classifyPanel?: ReactNode
}

type DragItem = { nodeId: string; name: string }

/** A chip's height and the room between chips, in pixels, until measured (the column is windowed). */
const CHIP_ESTIMATE = 34
const CHIP_GAP = 6
const topicKey = (t: BoardTopicItem) => t.nodeId
const NO_TOPICS: readonly BoardTopicItem[] = []

export function GoalBoard({ root, board, classifyPanel }: GoalBoardProps) {
  const transport = useTransport()
  const selectedGoal = useSelectedGoal(board)
  const renaming = useGoalsStore((s) => s.renaming)
  const creating = useGoalsStore((s) => s.creating)
  const { select, toggleRenaming, closeRename } = useGoalsStore.getState()
  const goal = board.goals.find((g) => g.nodeId === selectedGoal) ?? null
  // Only the topics in view are drawn: a column may hold thousands.
  const unassigned = useWindowedList({ items: board.unassigned, keyOf: topicKey, estimate: CHIP_ESTIMATE, gap: CHIP_GAP })
  const goalTopics = useWindowedGrid({
    items: goal?.topics ?? NO_TOPICS,
    keyOf: topicKey,
    minWidth: 180,
    gap: CHIP_GAP,
    tracks: 'fill',
    estimate: CHIP_ESTIMATE,
  })

  const drag = usePointerDrag<DragItem>({
    onDrop: (zone, start) => {
      if (zone === UNASSIGNED_ZONE) {
        void unlinkTopic(transport, root, start.item.nodeId)
        return
      }
      const target = board.goals.find((g) => g.nodeId === zone)
      if (target) void linkTopic(transport, root, start.item.nodeId, target.name)
    },
  })

  const hoveredLabel =
    drag.hovered === UNASSIGNED_ZONE ? '移到待分配（解除归属）' : drag.hovered && goal ? `归入目标「${goal.name}」` : null

  const chip = (t: BoardTopicItem, zone: string) => {
    const badge = weightBadge(t.weight)
    // The keyboard's way to do what a drag does: Enter or Space moves the topic to
    // the other column (into the selected goal, or back to 待分配).
    const pooled = zone === UNASSIGNED_ZONE
    const move = () => {
      if (!pooled) void unlinkTopic(transport, root, t.nodeId)
      else if (goal) void linkTopic(transport, root, t.nodeId, goal.name)
    }
    return (
      <div
        key={t.nodeId}
        data-topic-chip={t.nodeId}
        role="button"
        tabIndex={0}
        aria-label={pooled ? (goal ? `${t.name}：归入目标「${goal.name}」` : t.name) : `${t.name}：移到待分配`}
        aria-disabled={pooled && !goal ? true : undefined}
        onPointerDown={(e) => drag.begin(e, { nodeId: t.nodeId, name: t.name }, zone)}
        onKeyDown={(e) => {
          if (e.key !== 'Enter' && e.key !== ' ') return
          e.preventDefault()
          move()
        }}
        className={cn(
          'flex cursor-grab touch-none items-center gap-1.5 rounded-md border bg-background px-2 py-1.5 text-sm outline-none select-none hover:border-accent/60 focus-visible:ring-2 focus-visible:ring-ring/60',
          drag.activeItem?.nodeId === t.nodeId && 'opacity-40',
        )}
      >
        <GripVertical className="size-3.5 shrink-0 text-muted-foreground" />
        <span dir="auto" className="min-w-0 flex-1 truncate" title={t.name}>
          {t.name}
        </span>
        <span className="shrink-0 text-xs text-muted-foreground">{t.recordCount}条</span>
        {badge !== null && (
          <span
            className="shrink-0 rounded-full bg-accent/10 px-1.5 text-[11px] text-accent dark:text-foreground"
            title={`与该目标共现 ${badge} 条记录`}
          >
            共{badge}
          </span>
        )}
      </div>
    )
  }

  const goalList = (
    <div className="flex h-full min-h-0 flex-col">
      <div className="px-2 py-1.5 text-xs font-semibold text-muted-foreground">目标</div>
      <div className="min-h-0 flex-1 overflow-y-auto px-1">
        {board.goals.length === 0 && <div className="px-2 py-1 text-xs text-muted-foreground">暂无目标</div>}
        {board.goals.map((g) => (
          <button
            key={g.nodeId}
            type="button"
            data-goal-row={g.nodeId}
            onClick={() => select(g.nodeId)}
            className={cn(
              'flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm',
              g.nodeId === selectedGoal ? 'bg-accent/15 text-foreground' : 'hover:bg-muted',
            )}
          >
            <span dir="auto" className="min-w-0 flex-1 truncate" title={g.name}>
              {g.name}
            </span>
            <span className="text-xs text-muted-foreground">{g.progress}%</span>
            <span className="text-xs text-muted-foreground">{g.topics.length}主题</span>
          </button>
        ))}
      </div>
      <div className="border-t p-1.5">
        <NewNameForm
          label="新目标"
          placeholder="目标名（≤30 字）"
          maxChars={30}
          creating={creating}
          onCreate={(name) => createGoal(transport, root, name)}
        />
      </div>
    </div>
  )

  return (
    <div
      className="flex min-h-0 flex-1 touch-none flex-col"
      data-goal-board
      {...drag.handlers}
    >
      <HelpLine
        banner={
          <DragBanner active={drag.activeItem !== null} hoveredLabel={hoveredLabel} noDrop="此处不可放置——只能放到「选中目标」或「待分配」。" />
        }
      >
        左侧目标树切换聚焦目标，中间为选中目标（其下主题 + 记录数），右侧为待分配主题。拖拽主题在「待分配」与「选中目标」之间移动，建立/解除归属。
      </HelpLine>
      <SideSplit pageKey="goal" side={goalList}>
        <DropZone id={goal?.nodeId ?? ''} name={goal?.name} hovered={!!goal && drag.hovered === goal.nodeId} className="min-w-0 flex-1">
          {goal ? (
            <>
              <header className="flex items-center gap-2 border-b px-3 py-2">
                <span dir="auto" className="min-w-0 truncate font-semibold" title={goal.name}>
                  {goal.name}
                </span>
                <span className="text-xs text-muted-foreground">{goal.progress}%</span>
                <ZoneHeaderButton label="重命名目标" className="ml-auto" onClick={() => toggleRenaming(goal.nodeId)}>
                  <EllipsisVertical className="size-4" />
                </ZoneHeaderButton>
              </header>
              <div data-zone-scroll className="min-h-0 flex-1 overflow-y-auto p-3">
                {renaming === goal.nodeId && (
                  <RenamePanel
                    key={goal.name}
                    title="重命名目标"
                    placeholder="新目标名（≤30 字）"
                    currentName={goal.name}
                    onRename={(oldName, newName) => renameGoal(transport, root, oldName, newName)}
                    onClose={closeRename}
                  />
                )}
                <ProgressRow progress={goal.progress} onCommit={(v) => setGoalProgress(transport, root, goal.name, v)} />
                {goal.topics.length === 0 ? (
                  <p className="py-6 text-center text-xs text-muted-foreground">
                    此目标暂无主题。从右侧「待分配」拖入主题，建立归属。
                  </p>
                ) : (
                  <WindowedCells grid={goalTopics} items={goal.topics} gap={CHIP_GAP} data-goal-topics>
                    {(t) => chip(t, goal.nodeId)}
                  </WindowedCells>
                )}
              </div>
            </>
          ) : (
            <p className="m-auto p-6 text-center text-xs text-muted-foreground">
              {board.goals.length === 0
                ? '还没有目标。点左侧「新目标」创建，或用上方 AI 推荐目标。'
                : '从左侧目标树选择一个目标查看其主题。'}
            </p>
          )}
        </DropZone>
        <DropZone id={UNASSIGNED_ZONE} hovered={drag.hovered === UNASSIGNED_ZONE} className="w-72 shrink-0">
          <header className="flex items-center gap-2 border-b px-3 py-2">
            <span className="font-semibold">待分配主题</span>
            <span className="text-xs text-muted-foreground">{board.unassigned.length}</span>
          </header>
          <div data-zone-scroll className="flex min-h-0 flex-1 flex-col gap-1.5 overflow-y-auto p-2">
            {classifyPanel}
            {board.unassigned.length === 0 ? (
              <p className="py-6 text-center text-xs text-muted-foreground">无待分配主题</p>
            ) : (
              <WindowedRows list={unassigned} data-unassigned-list className="shrink-0">
                {(index) => chip(board.unassigned[index], UNASSIGNED_ZONE)}
              </WindowedRows>
            )}
          </div>
        </DropZone>
      </SideSplit>
      {drag.ghost && (
        <DragGhost x={drag.ghost.x} y={drag.ghost.y} overZone={drag.ghost.overZone}>
          {drag.ghost.item.name}
        </DragGhost>
      )}
    </div>
  )
}

/**
 * The "进度" row. The value is sent once per gesture (pointer or key release),
 * not per change event; a gesture that ends while a send is still running is
 * sent after it, so the stored value always ends at the last one chosen.
 */
export function ProgressRow({ progress, onCommit }: { progress: number; onCommit: (value: number) => Promise<void> }) {
  const [draft, setDraft] = useState<number | null>(null)
  const inFlight = useRef(false)
  const queued = useRef<number | null>(null)
  const lastSent = useRef<number | null>(null)
  const value = draft ?? progress

  const send = (v: number) => {
    inFlight.current = true
    lastSent.current = v
    void onCommit(v).finally(() => {
      inFlight.current = false
      const next = queued.current
      queued.current = null
      if (next !== null && next !== v) send(next)
      else setDraft(null)
    })
  }
  const commit = () => {
    if (draft === null) return
    if (inFlight.current) {
      queued.current = draft
      return
    }
    if (draft === progress || draft === lastSent.current) {
      setDraft(null)
      return
    }
    send(draft)
  }
  useEffect(() => {
    lastSent.current = null
  }, [progress])

  return (
    <div data-no-drag className="mb-3 flex items-center gap-3 text-sm">
      <span className="text-muted-foreground">进度</span>
      <input
        type="range"
        aria-label="进度"
        min={0}
        max={100}
        step={5}
        value={value}
        // Drawn by hand so the track reads in both colour sets and in both web views.
        className="h-1.5 max-w-72 flex-1 cursor-pointer appearance-none rounded-full outline-none focus-visible:ring-2 focus-visible:ring-ring/50 [&::-webkit-slider-thumb]:size-4 [&::-webkit-slider-thumb]:appearance-none [&::-webkit-slider-thumb]:rounded-full [&::-webkit-slider-thumb]:border [&::-webkit-slider-thumb]:border-primary [&::-webkit-slider-thumb]:bg-background [&::-webkit-slider-thumb]:shadow-sm"
        style={{
          background: `linear-gradient(to right, var(--primary) ${value}%, color-mix(in oklab, var(--muted-foreground) 35%, transparent) ${value}%)`,
        }}
        onChange={(e) => setDraft(Number(e.target.value))}
        onPointerUp={commit}
        onKeyUp={commit}
        onBlur={commit}
      />
      <span className="w-10 text-right tabular-nums">{value}%</span>
    </div>
  )
}
