// The topic board page: sorts records into topics, with search, time range,
// batch mode, pins, topic housekeeping and the AI helpers around the board.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react'
import { CircleX, Layers, Loader2, Search, Sparkles, X } from 'lucide-react'
import { Button } from '@/components/ui/button'
import { Input } from '@/components/ui/input'
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '@/components/ui/select'
import { useCommands, type BoardTopic, type ClassifySuggestion, type TopicBoardData } from '@/lib/commands'
import { useTransport } from '@/lib/ipc'
import { pageKeysBlocked } from '@/stores/confirmStore'
import { useCommandQuery } from '@/stores/useCommandQuery'
import { useNavStore } from '@/stores/navStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { ClassifyPanel, RECORDS_TO_TOPICS } from '@/views/ai/ClassifyPanel'
import { recordMissing } from '@/views/ai/suggestLogic'
import { DraftPanel } from '@/views/ai/DraftPanel'
import { KeyTopicRow } from '@/views/ai/KeyTopicRow'
import { useAiFlags } from '@/views/ai/useAiFlags'
import { emptyTopics, filterByRange, isTypingTarget, recordTotal, TIME_RANGES, type TimeRange } from './boardLogic'
import { selectedIds, useBoardStore } from './boardStore'
import { applyRecordsToTopics } from './actions/applyRecordsToTopics'
import { cleanEmptyTopics } from './actions/cleanEmptyTopics'
import { createTopic } from './actions/createTopic'
import { linkRecords } from './actions/linkRecords'
import { saveTopicDrafts } from './actions/saveTopicDrafts'
import { moveToUnclassified } from './actions/unlinkRecords'
import { TopicBoard } from './TopicBoard'

export default function TopicBoardPage() {
  const transport = useTransport()
  const commands = useCommands()
  const root = useWorkspaceStore((s) => s.root)
  const dataVersion = useWorkspaceStore((s) => s.dataVersion)
  const activePage = useNavStore((s) => s.activePage)
  const { data: board } = useCommandQuery((r) => commands.get_topic_board({ root: r }), [])
  const { data: summaries, error: summariesError } = useCommandQuery((r) => commands.list_monthly_summaries({ root: r }), [])
  const { enableRecommend, enableOrganize } = useAiFlags(root)

  const store = useBoardStore()
  const { search, range, batch, selection, hintVisible, cleaning } = store
  // The page's state goes with the page.
  useEffect(() => () => useBoardStore.getState().reset(), [])
  // Pins and the hint flag belong to the workspace: read them again when it changes
  // (before the page is painted).
  useLayoutEffect(() => useBoardStore.getState().showWorkspace(root), [root])

  // The reference instant of the time range: at mount and at every data change.
  const now = useMemo(() => new Date(), [dataVersion]) // eslint-disable-line react-hooks/exhaustive-deps

  const summaryCount = summaries ? summaries.length : summariesError !== undefined ? 0 : null

  useEffect(() => {
    if (activePage !== 'board') return
    const onKey = (e: KeyboardEvent) => {
      if (isTypingTarget(e.target) || pageKeysBlocked(e)) return
      if (e.key === 'm' || e.key === 'M') {
        e.preventDefault()
        useBoardStore.getState().toggleBatch()
      } else if (e.key === 'Escape') {
        if (useBoardStore.getState().batch) useBoardStore.getState().leaveBatch()
      } else if (e.key === '/') {
        e.preventDefault()
        document.querySelector<HTMLElement>('[data-board-search]')?.focus()
      }
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [activePage])

  const filtered = useMemo<TopicBoardData | undefined>(
    () => board && { topics: board.topics, unclassified: filterByRange(board.unclassified, range, now) },
    [board, range, now],
  )
  // The records a suggestion may name: a file that is none of them cannot be filed.
  const records = useMemo(
    () => new Set(board ? [...board.unclassified, ...board.topics.flatMap((t) => t.records)].map((r) => r.filename) : []),
    [board],
  )

  if (!root) return null

  const total = board ? recordTotal(board) : 0
  const empties = board ? emptyTopics(board.topics) : []
  const selected = selectedIds(selection)

  return (
    <div data-page="board" className="flex min-h-0 flex-1 flex-col p-4">
      <header className="mb-2 flex items-baseline gap-3">
        <h1 className="text-lg font-semibold">主题看板</h1>
        {total > 0 && board && (
          <span className="text-xs text-muted-foreground">
            共 {total} 条记录 · {board.topics.length} 个主题
          </span>
        )}
      </header>
      {hintVisible && total > 0 && (
        <div className="mb-2 flex items-start gap-2 rounded-md border bg-accent/5 px-3 py-2 text-xs" data-board-hint>
          <Sparkles className="mt-0.5 size-3.5 shrink-0 text-accent dark:text-foreground" />
          <span className="flex-1">
            左侧主题树切换聚焦主题，中间为选中主题记录，右侧为未分类。拖拽卡片在「未分类」与「选中主题」间移动；主题间移动请经未分类中转。点卡片右上
            <b>⋮</b> 可精确分类。按<kbd className="mx-0.5 rounded border px-1">/</kbd> 搜索，<kbd className="mx-0.5 rounded border px-1">M</kbd> 进入批量模式。
          </span>
          <button
            type="button"
            aria-label="关闭提示"
            className="text-muted-foreground hover:text-foreground"
            onClick={store.dismissHint}
          >
            <X className="size-3.5" />
          </button>
        </div>
      )}
      {board && total === 0 && (
        <div className="mb-2 flex items-center gap-2 rounded-md border border-dashed px-3 py-3 text-xs text-muted-foreground">
          <Layers className="size-4 shrink-0" />
          主题看板帮你把工作记录归类到主题。保存记录后，它们会出现在「未分类」里等待分类；也可点中间列表的「+新主题」先建主题。
        </div>
      )}
      {board && (total > 0 || empties.length > 0) && (
        <div className="mb-2 flex flex-wrap items-center gap-2" data-board-toolbar>
          {total > 0 && (
            <>
              <div className="relative w-64">
                <Search className="pointer-events-none absolute top-1/2 left-2.5 size-3.5 -translate-y-1/2 text-muted-foreground" />
                <Input
                  data-board-search
                  className="h-7 pr-7 pl-7 text-xs"
                  placeholder="搜索记录（标题 / 日期）…"
                  value={search}
                  onChange={(e) => store.setSearch(e.target.value)}
                />
                {search && (
                  <button
                    type="button"
                    aria-label="清除搜索"
                    className="absolute top-1/2 right-2 -translate-y-1/2 text-muted-foreground hover:text-foreground"
                    onClick={() => store.setSearch('')}
                  >
                    <X className="size-3.5" />
                  </button>
                )}
              </div>
              <Select value={range} onValueChange={(v) => store.setRange(v as TimeRange)}>
                <SelectTrigger aria-label="时间范围" size="sm" className="h-7 w-28 text-xs">
                  <SelectValue />
                </SelectTrigger>
                <SelectContent>
                  {TIME_RANGES.map((r) => (
                    <SelectItem key={r.value} value={r.value}>
                      {r.label}
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
              <Button variant={batch ? 'secondary' : 'outline'} size="sm" onClick={batch ? store.leaveBatch : store.toggleBatch}>
                {batch ? '退出批量' : '批量'}
              </Button>
            </>
          )}
          {empties.length > 0 && (
            <Button variant="outline" size="sm" aria-label={`清理空主题 ${empties.length}`} busy={cleaning} onClick={() => void cleanEmptyTopics(transport, root, empties)}>
              {cleaning && <Loader2 className="animate-spin" />}
              清理空主题
              <span className="rounded-full bg-muted px-1.5 text-[11px]">{empties.length}</span>
            </Button>
          )}
        </div>
      )}
      {enableRecommend && (
        <KeyTopicRow
          summaryCount={summaryCount}
          extract={() => commands.ai_extract_key_topics({ root })}
          createTopic={(name) => createTopic(transport, root, name)}
        />
      )}
      {filtered ? (
        <TopicBoard
          root={root}
          board={filtered}
          hintShown={hintVisible && total > 0}
          suggestName={enableRecommend ? (topic) => commands.ai_suggest_topic_name({ root, topicNodeId: topic.nodeId }) : undefined}
          renderDrafts={(topic) => (
            <DraftPanel
              topic={topic && { nodeId: topic.nodeId, name: topic.name, recordCount: topic.records.length }}
              enabled={enableOrganize}
              generate={(topicNodeId) => commands.ai_suggest_topic_records({ root, topicNodeId })}
              save={(topicName, drafts) => saveTopicDrafts(transport, root, topicName, drafts)}
            />
          )}
          classifyPanel={
            <ClassifyPanel<ClassifySuggestion>
              enabled={enableRecommend}
              variant={RECORDS_TO_TOPICS}
              ask={() => commands.ai_classify_uncategorized({ root })}
              apply={(ticked) => applyRecordsToTopics(transport, root, ticked)}
              unavailable={recordMissing(records)}
            />
          }
        />
      ) : (
        <p className="text-sm text-muted-foreground">加载看板…</p>
      )}
      {batch && selected.length > 0 && board && (
        <BatchBar
          count={selected.length}
          topics={board.topics}
          onAssign={(topicId) => void linkRecords(transport, root, selected, topicId)}
          onUnclassify={() => void moveToUnclassified(transport, root, selected)}
          onLeave={store.leaveBatch}
        />
      )}
    </div>
  )
}

function BatchBar({
  count,
  topics,
  onAssign,
  onUnclassify,
  onLeave,
}: {
  count: number
  topics: BoardTopic[]
  onAssign: (topicId: string) => void
  onUnclassify: () => void
  onLeave: () => void
}) {
  const [open, setOpen] = useState(false)
  const [query, setQuery] = useState('')
  const searchRef = useRef<HTMLInputElement>(null)
  const shown = topics.filter((t) => t.name.toLowerCase().includes(query.toLowerCase()))
  return (
    <div
      data-batch-bar
      className="fixed bottom-8 left-1/2 z-40 flex -translate-x-1/2 items-center gap-2 rounded-lg border bg-popover px-3 py-2 text-sm text-popover-foreground shadow-lg"
    >
      <span>已选 {count} 条</span>
      <div className="relative">
        <Button variant="outline" size="sm" onClick={() => setOpen((o) => !o)}>
          分配到主题 ▼
        </Button>
        {open && (
          <div className="absolute bottom-full left-0 mb-1 w-56 rounded-md border bg-popover p-1 shadow-lg" data-focus-return="">
            <Input
              ref={searchRef}
              autoFocus
              className="mb-1 h-7 text-xs"
              placeholder="搜索主题…"
              value={query}
              onChange={(e) => setQuery(e.target.value)}
            />
            <div className="max-h-56 overflow-y-auto">
              {shown.length === 0 ? (
                <div className="px-2 py-1 text-xs text-muted-foreground">无匹配主题</div>
              ) : (
                shown.map((t) => (
                  <button
                    key={t.nodeId}
                    type="button"
                    className="flex w-full items-center gap-2 rounded px-2 py-1 text-left text-xs hover:bg-muted"
                    onClick={() => {
                      onAssign(t.nodeId)
                      setOpen(false)
                      setQuery('')
                    }}
                  >
                    <span dir="auto" className="min-w-0 flex-1 truncate">{t.name}</span>
                    <span className="text-muted-foreground">{t.records.length}</span>
                  </button>
                ))
              )}
            </div>
          </div>
        )}
      </div>
      <Button variant="outline" size="sm" onClick={onUnclassify}>
        <CircleX />
        移到未分类
      </Button>
      <span className="w-4" />
      <Button variant="ghost" size="sm" onClick={onLeave}>
        取消批量
      </Button>
    </div>
  )
}
