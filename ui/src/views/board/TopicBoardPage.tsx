// The topic board page: sorts records into topics, with search, time range,
// batch mode, pins, topic housekeeping and the AI helpers around the board.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { CircleX, Layers, Loader2, Search, Sparkles, X } from 'lucide-react'
import { Button } from '@/components/ui/button'
import { Input } from '@/components/ui/input'
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '@/components/ui/select'
import { commands, type BoardTopic, type ClassifySuggestion, type GraphEdge, type RecordDraft, type TopicBoardData } from '@/lib/commands'
import { confirmAction, pageKeysBlocked } from '@/stores/confirmStore'
import { localDate } from '@/lib/dates'
import { runMutation } from '@/stores/mutation'
import { notify } from '@/lib/notify'
import { useCommandQuery } from '@/stores/useCommandQuery'
import { useNavStore } from '@/stores/navStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { ClassifyPanel, RECORDS_TO_TOPICS } from '@/views/ai/ClassifyPanel'
import { DraftPanel } from '@/views/ai/DraftPanel'
import { KeyTopicRow } from '@/views/ai/KeyTopicRow'
import { groupByTopic, timesForDates } from '@/views/ai/suggestLogic'
import { useAiFlags } from '@/views/ai/useAiFlags'
import {
  edgeBetween,
  emptyTopics,
  filterByRange,
  isTypingTarget,
  readPins,
  recordTopicEdgeId,
  recordTotal,
  TIME_RANGES,
  togglePin,
  topicEdgesOf,
  type TimeRange,
} from './boardLogic'
import { RenamePanel } from '@/components/board/RenamePanel'
import { TopicBoard } from './TopicBoard'
import type { DeleteRequest } from './TopicTree'

const ONBOARDED_KEY = 'board_onboarded'

function readOnboarded(): boolean {
  try {
    return localStorage.getItem(ONBOARDED_KEY) !== null
  } catch {
    return true
  }
}


export default function TopicBoardPage() {
  const root = useWorkspaceStore((s) => s.root)
  const dataVersion = useWorkspaceStore((s) => s.dataVersion)
  const activePage = useNavStore((s) => s.activePage)
  const { data: board } = useCommandQuery((r) => commands.get_topic_board({ root: r }), [])
  const { data: summaries, error: summariesError } = useCommandQuery((r) => commands.list_monthly_summaries({ root: r }), [])
  const { enableRecommend, enableOrganize } = useAiFlags(root)

  const [search, setSearch] = useState('')
  const [range, setRange] = useState<TimeRange>('all')
  const [batch, setBatch] = useState(false)
  const [selection, setSelection] = useState<Record<string, boolean>>({})
  const [pins, setPins] = useState<string[]>([])
  const [hintVisible, setHintVisible] = useState(false)
  const [renaming, setRenaming] = useState<string | null>(null)
  const [cleaning, setCleaning] = useState(false)
  const [creating, setCreating] = useState(false)

  // The reference instant of the time range: at mount and at every data change.
  const now = useMemo(() => new Date(), [dataVersion]) // eslint-disable-line react-hooks/exhaustive-deps

  // Pins and the hint flag belong to the workspace: read them again when it changes.
  const [storageRoot, setStorageRoot] = useState<string | null>(null)
  if (root !== storageRoot) {
    setStorageRoot(root)
    setPins(root ? readPins(root) : [])
    setHintVisible(!readOnboarded())
  }

  const summaryCount = summaries ? summaries.length : summariesError !== undefined ? 0 : null

  const batchRef = useRef(batch)
  useEffect(() => {
    batchRef.current = batch
  })
  const leaveBatch = useCallback(() => {
    setBatch(false)
    setSelection({})
  }, [])

  useEffect(() => {
    if (activePage !== 'board') return
    const onKey = (e: KeyboardEvent) => {
      if (isTypingTarget(e.target) || pageKeysBlocked(e)) return
      if (e.key === 'm' || e.key === 'M') {
        e.preventDefault()
        setBatch((b) => !b)
      } else if (e.key === 'Escape') {
        if (batchRef.current) leaveBatch()
      } else if (e.key === '/') {
        e.preventDefault()
        document.querySelector<HTMLElement>('[data-board-search]')?.focus()
      }
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [activePage, leaveBatch])

  const filtered = useMemo<TopicBoardData | undefined>(
    () => board && { topics: board.topics, unclassified: filterByRange(board.unclassified, range, now) },
    [board, range, now],
  )

  if (!root) return null

  const total = board ? recordTotal(board) : 0
  const empties = board ? emptyTopics(board.topics) : []
  const selectedIds = Object.keys(selection).filter((id) => selection[id])
  const bump = () => useWorkspaceStore.getState().bumpDataVersion()

  const edgeFor = (recordId: string, topicId: string): GraphEdge => ({
    id: recordTopicEdgeId(recordId, topicId),
    from: recordId,
    to: topicId,
    weight: 1,
    source: 'user',
    confirmed: true,
  })

  const link = (recordId: string, topicId: string) =>
    void runMutation(() => commands.update_edge({ root, edge: edgeFor(recordId, topicId) }), { errorPrefix: '关联失败: ' })

  const unlink = (recordId: string, topicId: string) =>
    void runMutation(
      async () => {
        const graph = await commands.get_graph({ root })
        const edge = edgeBetween(graph.edges, recordId, topicId)
        if (!edge) return false
        await commands.delete_edge({ root, edgeId: edge.id })
        return true
      },
      { errorPrefix: '移除关联失败: ', bump: false },
    ).then((r) => r.ok && r.value && bump())

  // Batch steps run one after another; the first failure stops them, and the
  // board is fetched again either way so it shows what was stored.
  const runBatch = async (steps: () => Promise<void>, done: string, errorPrefix: string) => {
    await runMutation(steps, { errorPrefix, success: done, bump: false })
    bump()
  }

  const linkMany = (ids: string[], topicId: string) =>
    runBatch(
      async () => {
        for (const id of ids) await commands.update_edge({ root, edge: edgeFor(id, topicId) })
      },
      `已将 ${ids.length} 条记录归入主题`,
      '批量关联失败: ',
    )

  const unlinkWith = (ids: string[], edgesOf: (graph: Awaited<ReturnType<typeof commands.get_graph>>, id: string) => GraphEdge[]) =>
    runBatch(
      async () => {
        const graph = await commands.get_graph({ root })
        for (const e of ids.flatMap((id) => edgesOf(graph, id))) await commands.delete_edge({ root, edgeId: e.id })
      },
      `已将 ${ids.length} 条记录移到未分类`,
      '批量移除失败: ',
    )

  const unlinkMany = (ids: string[], topicId: string) =>
    void unlinkWith(ids, (graph, id) => {
      const edge = edgeBetween(graph.edges, id, topicId)
      return edge ? [edge as GraphEdge] : []
    })

  const moveToUnclassified = () => void unlinkWith(selectedIds, (graph, id) => topicEdgesOf(graph, id) as GraphEdge[])

  const createTopic = async (name: string) => {
    setCreating(true)
    await runMutation(() => commands.create_topic({ root, name }), {
      errorPrefix: '创建失败: ',
      success: `已创建主题「${name}」`,
    })
    setCreating(false)
  }

  const requestDelete = async ({ nodeId, name, recordCount }: DeleteRequest) => {
    if (recordCount > 0) {
      notify.error(`主题「${name}」还有 ${recordCount} 条记录，请先在卡片菜单选「移到未分类」清空后再删除`)
      return
    }
    if (!(await confirmAction(`确定删除空主题「${name}」？此操作不可撤销。\n若该主题关联了目标，关联将自动解除。`))) return
    await runMutation(() => commands.delete_topic({ root, topicNodeId: nodeId }), {
      errorPrefix: '删除失败: ',
      success: `已删除主题「${name}」`,
    })
  }

  const cleanEmpty = async () => {
    if (empties.length === 0) return
    if (!(await confirmAction(`确定删除 ${empties.length} 个无记录主题？此操作不可撤销。\n若这些主题关联了目标，关联将自动解除。`))) return
    setCleaning(true)
    const r = await runMutation(() => commands.delete_empty_topics({ root, topicNodeIds: empties.map((t) => t.nodeId) }), {
      errorPrefix: '清理失败: ',
    })
    if (r.ok) notify.success(`已删除 ${r.value.deleted.length} 个空主题`)
    setCleaning(false)
  }

  const rename = async (oldName: string, newName: string) => {
    const r = await runMutation(() => commands.rename_topic({ root, oldName, newName }), { errorPrefix: '重命名失败: ' })
    if (!r.ok) throw r.error
    const into = r.value.merged ? r.value.mergedInto : undefined
    notify.success(into ? `已合并「${oldName}」到「${into}」` : `已重命名「${oldName}」→「${newName}」`)
  }

  const saveDrafts = async (topicName: string, drafts: RecordDraft[]) => {
    const today = localDate()
    const dates = drafts.map((d) => d.date?.trim() || today)
    const times = await timesForDates(
      dates,
      (date) =>
        commands.list_records_by_date({ root, date }).then(
          (records) => new Set(records.map((r) => r.time)),
          () => new Set<string>(),
        ),
      new Date(),
    )
    let saved = 0
    for (const [i, d] of drafts.entries()) {
      const time = times[i]
      const r = await runMutation(async () => {
        if (time === null) throw '当天已无空闲时间'
        await commands.save_record({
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
    }
    if (saved > 0) {
      bump()
      notify.success(`已为「${topicName}」生成 ${saved} 条工作记录`)
    }
  }

  const applyRecordsToTopics = async (ticked: ClassifySuggestion[]) => {
    const groups = groupByTopic(ticked)
    let count = 0
    for (const g of groups) {
      const r = await runMutation(
        () => commands.link_records_to_topic({ root, topicName: g.topicName, filenames: g.filenames }),
        { errorPrefix: `归入「${g.topicName}」失败: `, bump: false },
      )
      if (r.ok) count += g.filenames.length
    }
    if (count > 0) {
      bump()
      notify.success(`已将 ${count} 条记录归入 ${groups.length} 个主题`)
    }
  }

  const openRecord = (filename: string) => {
    const nav = useNavStore.getState()
    nav.setPageParam('editFilename', filename)
    nav.setPage('record')
  }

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
            onClick={() => {
              try {
                localStorage.setItem(ONBOARDED_KEY, '1')
              } catch {
                // The hint simply shows again next time.
              }
              setHintVisible(false)
            }}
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
                  onChange={(e) => setSearch(e.target.value)}
                />
                {search && (
                  <button
                    type="button"
                    aria-label="清除搜索"
                    className="absolute top-1/2 right-2 -translate-y-1/2 text-muted-foreground hover:text-foreground"
                    onClick={() => setSearch('')}
                  >
                    <X className="size-3.5" />
                  </button>
                )}
              </div>
              <Select value={range} onValueChange={(v) => setRange(v as TimeRange)}>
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
              <Button variant={batch ? 'secondary' : 'outline'} size="sm" onClick={() => (batch ? leaveBatch() : setBatch(true))}>
                {batch ? '退出批量' : '批量'}
              </Button>
            </>
          )}
          {empties.length > 0 && (
            <Button variant="outline" size="sm" aria-label={`清理空主题 ${empties.length}`} disabled={cleaning} onClick={() => void cleanEmpty()}>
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
          createTopic={async (name) =>
            (
              await runMutation(() => commands.create_topic({ root, name }), {
                errorPrefix: '创建失败: ',
                success: `已创建主题「${name}」`,
              })
            ).ok
          }
        />
      )}
      {filtered ? (
        <TopicBoard
          board={filtered}
          search={search}
          onLink={link}
          onUnlink={unlink}
          onLinkMany={(ids, topicId) => void linkMany(ids, topicId)}
          onUnlinkMany={unlinkMany}
          onOpenRecord={openRecord}
          onCreateTopic={createTopic}
          creating={creating}
          batch={batch}
          selection={selection}
          onToggleSelect={(id) => setSelection((s) => ({ ...s, [id]: !s[id] }))}
          pinned={pins}
          onTogglePin={(id) => setPins((p) => togglePin(root, p, id))}
          renamingTopic={renaming}
          onRequestRename={(id) => setRenaming((r) => (r === id ? null : id))}
          onRequestDelete={(req) => void requestDelete(req)}
          renderRename={(topic) => (
            <RenamePanel
              key={topic.name}
              title="重命名主题"
              placeholder="新主题名（≤30 字）"
              currentName={topic.name}
              onRename={rename}
              onClose={() => setRenaming(null)}
              onSuggest={enableRecommend ? () => commands.ai_suggest_topic_name({ root, topicNodeId: topic.nodeId }) : undefined}
            />
          )}
          renderDrafts={(topic) => (
            <DraftPanel
              topic={topic && { nodeId: topic.nodeId, name: topic.name, recordCount: topic.records.length }}
              enabled={enableOrganize}
              generate={(topicNodeId) => commands.ai_suggest_topic_records({ root, topicNodeId })}
              save={saveDrafts}
            />
          )}
          classifyPanel={
            <ClassifyPanel<ClassifySuggestion>
              enabled={enableRecommend}
              variant={RECORDS_TO_TOPICS}
              ask={() => commands.ai_classify_uncategorized({ root })}
              apply={applyRecordsToTopics}
            />
          }
        />
      ) : (
        <p className="text-sm text-muted-foreground">加载看板…</p>
      )}
      {batch && selectedIds.length > 0 && board && (
        <BatchBar
          count={selectedIds.length}
          topics={board.topics}
          onAssign={(topicId) => void linkMany(selectedIds, topicId)}
          onUnclassify={moveToUnclassified}
          onLeave={leaveBatch}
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
          <div className="absolute bottom-full left-0 mb-1 w-56 rounded-md border bg-popover p-1 shadow-lg">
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
                    <span className="min-w-0 flex-1 truncate">{t.name}</span>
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
