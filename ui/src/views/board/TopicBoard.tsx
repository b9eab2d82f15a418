// The topic board: topic tree on the left, the selected topic's records in the
// middle, unclassified records by month on the right. Records move between the
// two right columns by dragging; a drag near a list's edge scrolls it. It reads
// the page's store and calls the page's actions; the AI parts come from the page.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react'
import { ChevronDown, ChevronUp, EllipsisVertical, Star, Trash2 } from 'lucide-react'
import { TooltipProvider } from '@/components/ui/tooltip'
import { cn } from '@/lib/cn'
import { pageKeysBlocked } from '@/stores/confirmStore'
import type { BoardRecord, BoardTopic, TopicBoardData } from '@/lib/types'
import { usePointerDrag } from '@/lib/usePointerDrag'
import { reconcileSelection } from '@/lib/selection'
import {
  autoScrollDelta,
  groupExpanded,
  isTypingTarget,
  matchesSearch,
  monthGroups,
  navigationOrder,
  stepFocus,
} from './boardLogic'
import { toggledIn } from '@/lib/selection'
import { DragBanner, DragGhost, DropZone, HelpLine, ZoneHeaderButton } from '@/components/board/DragParts'
import { RenamePanel, type NameCandidate } from '@/components/board/RenamePanel'
import { CARD_ICONS, RecordCard, untitled } from './RecordCard'
import { IconSprite } from '@/components/ui/icon-sprite'
import { useWindowedGrid, useWindowedList } from '@/lib/useWindowedList'
import { useTransport } from '@/lib/ipc'
import { WindowedCells, WindowedRows } from '@/components/WindowedRows'
import { SideSplit } from '@/components/board/SideSplit'
import { TopicTree } from './TopicTree'
import { selectedIds as tickedIds, useBoardStore } from './boardStore'
import { createTopicFromForm } from './actions/createTopic'
import { deleteTopic } from './actions/deleteTopic'
import { linkRecord } from './actions/linkRecord'
import { linkRecords } from './actions/linkRecords'
import { openRecord } from './actions/openRecord'
import { renameTopic } from './actions/renameTopic'
import { unlinkRecord } from './actions/unlinkRecord'
import { unlinkRecords } from './actions/unlinkRecords'

export const UNCLASSIFIED_ZONE = '__unclassified__'

export type TopicBoardProps = {
  root: string
  /** The board as shown: its unclassified records narrowed to the page's time range. */
  board: TopicBoardData
  /** The AI's name candidates in the rename panel; absent when AI recommend is off. */
  suggestName?: (topic: BoardTopic) => Promise<NameCandidate[]>
  /** The AI's record drafts for the selected topic (or none). */
  renderDrafts: (topic: BoardTopic | null) => ReactNode
  /** The AI's topic suggestions for the unclassified records. */
  classifyPanel?: ReactNode
  /** Whether the page's onboarding hint says how the board works: then the help line leaves it out. */
  hintShown?: boolean
}

type DragItem = { nodeId: string; filename: string; title: string }

/** A row of the unclassified column: a month's header, or a card of an open month. */
type UnclassifiedRow = { kind: 'month'; key: string; size: number; open: boolean } | { kind: 'card'; record: BoardRecord }
const unclassifiedRowKey = (row: UnclassifiedRow) => (row.kind === 'month' ? `m:${row.key}` : `c:${row.record.nodeId}`)
/** A card's height and the room between rows, in pixels, until measured (the column is windowed). */
const CARD_ESTIMATE = 56
const ROW_GAP = 6
/** The same for a row of the selected topic's cards, and the room between cards. */
const TOPIC_CARD_ESTIMATE = 58
const GRID_GAP = 8
const recordKey = (r: BoardRecord) => r.nodeId


export function TopicBoard({ root, board, suggestName, renderDrafts, classifyPanel, hintShown = false }: TopicBoardProps) {
  const transport = useTransport()
  const search = useBoardStore((s) => s.search)
  const batch = useBoardStore((s) => s.batch)
  const selection = useBoardStore((s) => s.selection)
  const pins = useBoardStore((s) => s.pins)
  const renaming = useBoardStore((s) => s.renaming)
  const creating = useBoardStore((s) => s.creating)
  const { toggleSelected, togglePinned, toggleRenaming, closeRename } = useBoardStore.getState()
  const [chosen, setSelected] = useState<string | null>(board.topics[0]?.nodeId ?? null)
  const [toggledMonths, setToggledMonths] = useState<Set<string>>(new Set())
  const [focused, setFocused] = useState<string | null>(null)
  const cards = useRef(new Map<string, HTMLDivElement>())
  const frame = useRef<number | null>(null)

  // The selection follows the topics: kept while its topic is there, else the first.
  const selected = reconcileSelection(chosen, board.topics.map((t) => t.nodeId))
  if (selected !== chosen) setSelected(selected)

  const topic = board.topics.find((t) => t.nodeId === selected) ?? null
  const topicsOf = useMemo(() => {
    const map = new Map<string, BoardTopic[]>()
    for (const t of board.topics)
      for (const r of t.records) {
        const list = map.get(r.nodeId)
        if (list) list.push(t)
        else map.set(r.nodeId, [t])
      }
    return map
  }, [board.topics])

  const groups = useMemo(() => monthGroups(board.unclassified.filter((r) => matchesSearch(r, search))), [board.unclassified, search])
  // The unclassified column as one list of rows, of which only those in view are drawn.
  const unclassifiedRows = useMemo(() => {
    const rows: UnclassifiedRow[] = []
    groups.forEach((g, i) => {
      const open = groupExpanded(i, g.key, toggledMonths)
      rows.push({ kind: 'month', key: g.key, size: g.records.length, open })
      if (open) for (const record of g.records) rows.push({ kind: 'card', record })
    })
    return rows
  }, [groups, toggledMonths])
  const rowOfCard = useMemo(() => {
    const map = new Map<string, number>()
    unclassifiedRows.forEach((row, i) => row.kind === 'card' && map.set(row.record.nodeId, i))
    return map
  }, [unclassifiedRows])
  const topicRecords = useMemo(() => (topic ? topic.records.filter((r) => matchesSearch(r, search)) : []), [topic, search])
  const topicIndex = useMemo(() => new Map(topicRecords.map((r, i) => [r.nodeId, i])), [topicRecords])
  // The focused card stays drawn (its menu may be open) wherever its column is scrolled.
  const focusedRow = focused === null ? undefined : rowOfCard.get(focused)
  const focusedCard = focused === null ? undefined : topicIndex.get(focused)
  const unclassified = useWindowedList({
    items: unclassifiedRows,
    keyOf: unclassifiedRowKey,
    estimate: CARD_ESTIMATE,
    gap: ROW_GAP,
    keep: focusedRow === undefined ? [] : [focusedRow],
  })
  // The selected topic's cards: a grid of columns at least 160 px wide, of which only the rows in view are drawn.
  const topicGrid = useWindowedGrid({
    items: topicRecords,
    keyOf: recordKey,
    minWidth: 160,
    gap: GRID_GAP,
    // A few cards share the row's width (no empty tracks kept), so their titles are not cut short.
    tracks: 'fit',
    estimate: TOPIC_CARD_ESTIMATE,
    keep: focusedCard === undefined ? [] : [focusedCard],
  })
  // A card that j/k moved to before it was drawn takes the focus once it is.
  const focusOnMount = useRef<string | null>(null)
  const selectedIds = tickedIds(selection)

  const cancelFrame = () => {
    if (frame.current !== null) cancelAnimationFrame(frame.current)
    frame.current = null
  }
  useEffect(() => cancelFrame, [])

  const movingIds = (dragged: string) => (batch && selection[dragged] ? selectedIds : [dragged])

  const drag = usePointerDrag<DragItem>({
    onDrop: (zone, start) => {
      const ids = movingIds(start.item.nodeId)
      if (zone === UNCLASSIFIED_ZONE) {
        if (start.source === UNCLASSIFIED_ZONE) return
        if (ids.length > 1) void unlinkRecords(transport, root, ids, start.source)
        else void unlinkRecord(transport, root, ids[0], start.source)
      } else if (ids.length > 1) void linkRecords(transport, root, ids, zone)
      else void linkRecord(transport, root, ids[0], zone)
    },
    onTrack: (y, zone) => {
      cancelFrame()
      const scroller = zone ? (zone.querySelector<HTMLElement>('[data-zone-scroll]') ?? zone) : null
      if (!scroller) return
      const stepOnce = () => {
        const box = scroller.getBoundingClientRect()
        const delta = autoScrollDelta(y, box.top, box.bottom)
        if (delta === 0) {
          frame.current = null
          return
        }
        scroller.scrollBy(0, delta)
        frame.current = requestAnimationFrame(stepOnce)
      }
      const box = scroller.getBoundingClientRect()
      if (autoScrollDelta(y, box.top, box.bottom) !== 0) frame.current = requestAnimationFrame(stepOnce)
    },
    onStop: cancelFrame,
  })

  const hoveredLabel =
    drag.hovered === UNCLASSIFIED_ZONE ? '移到未分类（解除关联）' : drag.hovered && topic ? `归入「${topic.name}」` : null

  const onKeyDown = (e: KeyboardEvent) => {
    if (isTypingTarget(e.target) || pageKeysBlocked(e)) return
    const order = navigationOrder(groups, toggledMonths, topicRecords)
    if (order.length === 0) return
    const move = (dir: 1 | -1) => {
      const next = stepFocus(order, focused, dir)
      if (next === null) return
      setFocused(next)
      const el = cards.current.get(next)
      if (el) {
        el.focus()
        el.scrollIntoView?.({ block: 'nearest', inline: 'nearest' })
        return
      }
      const row = rowOfCard.get(next)
      const at = topicIndex.get(next)
      if (row === undefined && at === undefined) return
      focusOnMount.current = next
      if (row !== undefined) unclassified.reveal(row)
      else if (at !== undefined) topicGrid.reveal(at)
    }
    if (e.key === 'j' || e.key === 'ArrowDown') move(1)
    else if (e.key === 'k' || e.key === 'ArrowUp') move(-1)
    else if (e.key === 'Enter' && focused) {
      cards.current.get(focused)?.querySelector<HTMLElement>('[data-card-menu-trigger]')?.click()
    } else if (e.key === ' ' && batch && focused) toggleSelected(focused)
    else return
    e.preventDefault()
  }

  const card = (r: BoardRecord, zone: string, inTopic: boolean) => {
    const memberOf = topicsOf.get(r.nodeId) ?? []
    return (
      <RecordCard
        key={r.nodeId}
        ref={(el) => {
          if (!el) {
            cards.current.delete(r.nodeId)
            return
          }
          cards.current.set(r.nodeId, el)
          if (focusOnMount.current === r.nodeId) {
            focusOnMount.current = null
            el.focus()
            el.scrollIntoView?.({ block: 'nearest', inline: 'nearest' })
          }
        }}
        record={r}
        memberOf={memberOf}
        alsoIn={memberOf.filter((t) => t.nodeId !== zone)}
        showAlsoIn={inTopic}
        topics={board.topics}
        batch={batch}
        selected={batch && !!selection[r.nodeId]}
        focused={focused === r.nodeId}
        anyFocused={focused !== null}
        onPointerDown={(e) => drag.begin(e, { nodeId: r.nodeId, filename: r.filename, title: untitled(r.title) }, zone)}
        onClick={() => {
          if (drag.consumeJustDragged()) return
          openRecord(r.filename)
        }}
        onFocus={() => setFocused(r.nodeId)}
        onToggleSelect={() => toggleSelected(r.nodeId)}
        onLink={(topicId) => void linkRecord(transport, root, r.nodeId, topicId)}
        onUnlink={(topicId) => void unlinkRecord(transport, root, r.nodeId, topicId)}
        onCreateTopic={(name) => void createTopicFromForm(transport, root, name)}
        onOpen={() => openRecord(r.filename)}
      />
    )
  }

  const isPinned = topic ? pins.includes(topic.nodeId) : false
  const ghostCount = drag.activeItem ? movingIds(drag.activeItem.nodeId).length : 1

  return (
    <TooltipProvider delayDuration={0}>
      <div
        className="flex min-h-0 flex-1 touch-none flex-col outline-none"
        data-topic-board
        tabIndex={-1}
        onKeyDown={onKeyDown}
        {...drag.handlers}
      >
        <IconSprite icons={CARD_ICONS} />
        <HelpLine
          banner={
            <DragBanner
              active={drag.activeItem !== null}
              hoveredLabel={hoveredLabel}
              noDrop="此处不可放置——只能放到「未分类」或「选中主题」。主题间移动请经未分类中转。"
            />
          }
        >
          {/* The instructions once on the page: the onboarding hint above says them while it shows. */}
          {!hintShown && '左侧主题树切换聚焦主题，中间为选中主题记录，右侧为未分类。拖拽记录在「未分类」与「选中主题」之间移动；主题间移动请经未分类中转。点卡片 ⋮ 可精确分类。'}
          {board.unclassified.length > 0 && <span className={hintShown ? undefined : 'ml-2'}>未分类 {board.unclassified.length}</span>}
        </HelpLine>
        <SideSplit
          pageKey="board"
          side={
            <TopicTree
              topics={board.topics}
              selected={selected}
              onSelect={setSelected}
              pinned={pins}
              onTogglePin={(id) => togglePinned(root, id)}
              onRequestRename={toggleRenaming}
              onRequestDelete={(req) => void deleteTopic(transport, root, req)}
              onCreate={(name) => createTopicFromForm(transport, root, name)}
              creating={creating}
            />
          }
        >
          <DropZone
            id={topic?.nodeId ?? ''}
            name={topic?.name}
            hovered={!!topic && drag.hovered === topic.nodeId}
            className="min-w-0 flex-1"
          >
            {topic ? (
              <>
                <header className="flex items-center gap-2 border-b px-3 py-2">
                  <button
                    type="button"
                    data-no-drag
                    aria-label={isPinned ? '取消置顶' : '置顶'}
                    className={cn('rounded p-0.5 hover:bg-muted', isPinned ? 'text-amber-500' : 'text-muted-foreground')}
                    onClick={() => togglePinned(root, topic.nodeId)}
                  >
                    <Star className={cn('size-4', isPinned && 'fill-current')} />
                  </button>
                  <span dir="auto" className="min-w-0 truncate font-semibold" title={topic.name}>
                    {topic.name}
                  </span>
                  <span className="text-xs text-muted-foreground">{topic.records.length}</span>
                  <span className="ml-auto flex gap-0.5">
                    <ZoneHeaderButton label="重命名主题" onClick={() => toggleRenaming(topic.nodeId)}>
                      <EllipsisVertical className="size-4" />
                    </ZoneHeaderButton>
                    <ZoneHeaderButton
                      label="删除主题"
                      className="hover:text-destructive"
                      onClick={() =>
                        void deleteTopic(transport, root, { nodeId: topic.nodeId, name: topic.name, recordCount: topic.records.length })
                      }
                    >
                      <Trash2 className="size-4" />
                    </ZoneHeaderButton>
                  </span>
                </header>
                <div data-zone-scroll className="min-h-0 flex-1 overflow-y-auto p-3">
                  {renaming === topic.nodeId && (
                    <RenamePanel
                      key={topic.name}
                      title="重命名主题"
                      placeholder="新主题名（≤30 字）"
                      currentName={topic.name}
                      onRename={(oldName, newName) => renameTopic(transport, root, oldName, newName)}
                      onClose={closeRename}
                      onSuggest={suggestName && (() => suggestName(topic))}
                    />
                  )}
                  {renderDrafts(topic)}
                  {topic.records.length === 0 ? (
                    <p className="py-6 text-center text-xs text-muted-foreground">
                      此主题暂无记录。从右侧「未分类」拖入记录，或用 AI 生成工作记录。
                    </p>
                  ) : (
                    <WindowedCells grid={topicGrid} items={topicRecords} gap={GRID_GAP} data-topic-cards>
                      {(r) => card(r, topic.nodeId, true)}
                    </WindowedCells>
                  )}
                </div>
              </>
            ) : (
              <>
                {renderDrafts(null)}
                <p className="m-auto p-6 text-center text-xs text-muted-foreground">
                  {board.topics.length === 0
                    ? '还没有主题。点左侧主题树的「+ 新主题」创建，或用上方「提取关键主题」。'
                    : '从左侧主题树选择一个主题查看其记录。'}
                </p>
              </>
            )}
          </DropZone>
          <DropZone id={UNCLASSIFIED_ZONE} name="未分类" hovered={drag.hovered === UNCLASSIFIED_ZONE} className="w-72 shrink-0">
            <header className="flex items-center gap-2 border-b px-3 py-2">
              <span className="font-semibold">未分类</span>
              <span className="text-xs text-muted-foreground">{board.unclassified.length}</span>
            </header>
            <div data-zone-scroll className="flex min-h-0 flex-1 flex-col gap-1.5 overflow-y-auto p-2">
              {classifyPanel}
              {groups.length === 0 ? (
                <p className="py-6 text-center text-xs text-muted-foreground">无记录</p>
              ) : (
                <WindowedRows
                  list={unclassified}
                  data-unclassified-list
                  className="shrink-0"
                  rowProps={(index) => {
                    const row = unclassifiedRows[index]
                    return { 'data-month': row.kind === 'month' ? row.key : undefined }
                  }}
                >
                  {(index) => {
                    const row = unclassifiedRows[index]
                    return row.kind === 'month' ? (
                      <button
                        type="button"
                        data-no-drag
                        className="flex w-full items-center gap-1 px-1 py-1 text-xs font-medium text-muted-foreground hover:text-foreground"
                        onClick={() => setToggledMonths((s) => toggledIn(s, row.key))}
                      >
                        {row.open ? <ChevronDown className="size-3.5" /> : <ChevronUp className="size-3.5" />}
                        {row.key} ({row.size})
                      </button>
                    ) : (
                      card(row.record, UNCLASSIFIED_ZONE, false)
                    )
                  }}
                </WindowedRows>
              )}
            </div>
          </DropZone>
        </SideSplit>
        {drag.ghost && (
          <DragGhost x={drag.ghost.x} y={drag.ghost.y} overZone={drag.ghost.overZone}>
            {drag.ghost.item.title}
            {ghostCount > 1 && <span className="ml-1 text-muted-foreground">已选 {ghostCount} 条</span>}
          </DragGhost>
        )}
      </div>
    </TooltipProvider>
  )
}
