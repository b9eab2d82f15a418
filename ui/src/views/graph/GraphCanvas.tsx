// The canvas area: toolbar, canvas with legend and extraction overlay, hint
// line, edge bar, and the analysis panel beside them.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import type { Core } from 'cytoscape'
import { Maximize, Redo2, Sparkles, Undo2, X, ZoomIn, ZoomOut } from 'lucide-react'
import { commands } from '@/lib/commands'
import { runMutation } from '@/stores/mutation'
import type { Graph, GraphInsights, GraphNode } from '@/lib/types'
import { useCommandQuery } from '@/stores/useCommandQuery'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { Button } from '@/components/ui/button'
import { CytoscapeView, fitAll, type CanvasHandlers } from './CytoscapeView'
import { ExtractOverlay } from './ExtractOverlay'
import { GraphInsightsPanel } from './GraphInsightsPanel'
import {
  buildElements,
  communityMap,
  dropToSend,
  fadedIds,
  goalLayout,
  goalSubgraph,
  graphStylesheet,
  hasStoredPositions,
  isLargeGraph,
  nodeStyles,
  placementArea,
  searchMatches,
  wholeGraphLayout,
  type NodeType,
  type Position,
} from './graphModel'

type Props = {
  focusGoalId?: string
  focusGoalName?: string
  analysisClassName?: string
  showAnalysis?: boolean
  onToggleAnalysis?: () => void
}

type Loaded = { graph: Graph; insights: GraphInsights }

const SEARCH_DELAY_MS = 200
const ZOOM_STEP = 1.3
const FOCUS_ZOOM = 1.2

export function GraphCanvas({ focusGoalId, focusGoalName, analysisClassName, showAnalysis, onToggleAnalysis }: Props) {
  const root = useWorkspaceStore((s) => s.root)
  // Both together: if either fails, neither is shown.
  const loaded = useCommandQuery<Loaded>(async (r) => {
    const [graph, insights] = await Promise.all([commands.get_graph({ root: r }), commands.get_graph_insights({ root: r })])
    return { graph, insights }
  }, [])
  // A graph an edit answered with, shown until the next load replaces it.
  const [answered, setAnswered] = useState<{ basis: Loaded | undefined; graph: Graph } | null>(null)
  const graph = answered && answered.basis === loaded.data ? answered.graph : (loaded.data?.graph ?? null)
  const insights = loaded.data?.insights ?? null
  const showGraph = useCallback((g: Graph) => setAnswered({ basis: loaded.data, graph: g }), [loaded.data])

  const [extractEnabled, setExtractEnabled] = useState(true)
  useEffect(() => {
    if (root === null) return
    let live = true
    commands.read_ai_behavior({ path: root }).then(
      (b) => {
        if (live) setExtractEnabled(b.enableRecommend)
      },
      () => {},
    )
    return () => {
      live = false
    }
  }, [root])

  const [selectedEdgeId, setSelectedEdgeId] = useState<string | null>(null)
  const [searchText, setSearchText] = useState('')
  const [focusTopic, setFocusTopic] = useState('')
  const [extractOpen, setExtractOpen] = useState(false)
  const [cy, setCy] = useState<Core | null>(null)

  const shown = useMemo(() => (graph && focusGoalId ? goalSubgraph(graph, focusGoalId) : graph), [graph, focusGoalId])
  const communities = useMemo(() => communityMap(insights?.communities), [insights])
  const large = shown ? isLargeGraph(shown) : false
  const stylesheet = useMemo(() => graphStylesheet(communities, large), [communities, large])
  const stored = useMemo(() => (shown ? hasStoredPositions(shown.nodes) : false), [shown])
  const layout = useMemo(() => (focusGoalId ? goalLayout(focusGoalId) : wholeGraphLayout(stored)), [focusGoalId, stored])

  // One position object per node while the canvas lives: handing the same object
  // again leaves a node where it is on screen. With stored positions a changed
  // stored position (an undone move) gets a new object, so the node follows it.
  const [positions] = useState(() => new Map<string, Position & { shown: Position }>())
  const elements = useMemo(() => {
    if (!shown) return []
    return buildElements(shown, communities, (node: GraphNode) => {
      const prev = positions.get(node.id)
      if (prev && (!stored || (prev.x === node.x && prev.y === node.y))) return prev.shown
      const next = { x: node.x, y: node.y, shown: { x: node.x, y: node.y } }
      positions.set(node.id, next)
      return next.shown
    })
  }, [shown, communities, stored, positions])
  const onInstance = useCallback(
    (instance: Core | null) => {
      if (instance === null) positions.clear()
      setCy(instance)
    },
    [positions],
  )

  // Topic focus, again whenever the shown elements or the topic change.
  useEffect(() => {
    if (!cy || !shown) return
    const faded = fadedIds(shown, focusTopic)
    cy.batch(() => {
      cy.nodes().removeClass('faded')
      if (faded) for (const id of faded) cy.getElementById(id).addClass('faded')
    })
  }, [cy, shown, elements, focusTopic])

  // Search, 200 ms after the last change of the text.
  const highlighted = useRef<Set<string>>(new Set())
  useEffect(() => {
    if (!cy) return
    const timer = setTimeout(() => {
      cy.batch(() => {
        for (const id of highlighted.current) cy.getElementById(id).removeClass('highlight')
      })
      highlighted.current = new Set()
      const labels = cy.nodes().map((n) => ({ id: n.id(), label: String(n.data('label') ?? '') }))
      const ids = new Set(searchMatches(labels, searchText))
      if (ids.size === 0) return
      const matches = cy.nodes().filter((n) => ids.has(n.id()))
      matches.addClass('highlight')
      highlighted.current = ids
      cy.animate({ center: { eles: matches }, duration: 400 })
    }, SEARCH_DELAY_MS)
    return () => clearTimeout(timer)
  }, [cy, searchText])

  const handlers: CanvasHandlers = {
    onRelease: (nodeId, grabbed, released) => {
      const to = dropToSend(grabbed, released, placementArea(graph?.nodes.length ?? 0))
      if (!to || root === null) return
      // What the store will hold now: a later undo of this move then differs from
      // it and moves the node back on screen, and the whole graph's stored layout
      // (after a goal focus) puts the node where it was dropped.
      positions.set(nodeId, { ...to, shown: { ...to } })
      void runMutation(() => commands.move_node({ root, nodeId, x: to.x, y: to.y }), {
        errorPrefix: '移动节点失败: ',
        bump: false,
      })
    },
    onSelectEdge: setSelectedEdgeId,
  }

  const edit = async (call: () => Promise<Graph>, errorPrefix: string, clearSelection = false) => {
    const outcome = await runMutation(call, { errorPrefix })
    if (!outcome.ok) return
    showGraph(outcome.value)
    if (clearSelection) {
      setSelectedEdgeId(null)
      cy?.edges().unselect()
    }
  }

  const zoomBy = (factor: number) => {
    if (!cy) return
    const current = cy.zoom() || 1
    cy.zoom({ level: current * factor, renderedPosition: { x: cy.width() / 2, y: cy.height() / 2 } })
  }

  const focusNode = (id: string) => {
    if (!cy) return
    const node = cy.getElementById(id)
    if (node.empty()) return
    cy.animate({ center: { eles: node }, zoom: Math.max(cy.zoom(), FOCUS_ZOOM), duration: 400 })
    cy.elements().unselect()
    node.select()
  }

  if (root === null) return null

  let body
  if (!graph || !shown) body = <Message text="加载图谱…" />
  else if (graph.nodes.length === 0)
    body = <Message text="图谱还没有节点。保存带「目标」的记录后，记录与目标会自动出现在这里。" />
  else if (focusGoalId && shown.nodes.length === 0)
    body = <Message text="该目标暂无图谱节点。切回顶部下拉的「全部目标」查看全局图谱。" />
  else if (focusGoalId && shown.nodes.length === 1) {
    const own = shown.nodes[0].type === 'goal' ? shown.nodes[0].name : focusGoalId
    body = <Message text={`目标「${focusGoalName ?? own}」暂无主题。到目标页为它添加主题后，主题与记录会出现在这里。`} />
  } else {
    const topics = graph.nodes.filter((n) => n.type === 'topic')
    const edge = selectedEdgeId ? graph.edges.find((e) => e.id === selectedEdgeId) : undefined
    body = (
      <>
        <div className="flex flex-wrap items-center gap-1.5 border-b border-border px-3 py-2">
          {topics.length > 0 && (
            <select
              title="按主题聚焦（无关节点变暗）"
              value={focusTopic}
              onChange={(e) => setFocusTopic(e.target.value)}
              // The web view would draw a native control in its own (light) colours.
              className="h-7 max-w-40 appearance-none rounded-md border border-border bg-background px-2 text-xs text-foreground"
            >
              <option value="">主题聚焦 ▾</option>
              {topics.map((t) => (
                <option key={t.id} value={t.name}>
                  {t.name}
                </option>
              ))}
            </select>
          )}
          <div className="relative">
            <input
              value={searchText}
              onChange={(e) => setSearchText(e.target.value)}
              placeholder="搜索节点…"
              className="h-7 w-40 rounded-md border border-border bg-background px-2 pr-6 text-xs outline-none focus-visible:ring-2 focus-visible:ring-ring/50"
            />
            {searchText !== '' && (
              <button
                type="button"
                aria-label="清除搜索"
                onClick={() => setSearchText('')}
                className="absolute top-1/2 right-1 -translate-y-1/2 text-muted-foreground hover:text-foreground"
              >
                <X className="size-3.5" />
              </button>
            )}
          </div>
          <span className="mx-1 h-5 w-px bg-border" />
          <Button variant="ghost" size="sm" title="撤销" onClick={() => edit(() => commands.undo_graph({ root }), '撤销失败: ')}>
            <Undo2 /> 撤销
          </Button>
          <Button variant="ghost" size="sm" title="重做" onClick={() => edit(() => commands.redo_graph({ root }), '重做失败: ')}>
            <Redo2 /> 重做
          </Button>
          {extractEnabled && (
            <Button variant="ghost" size="sm" title="从文本抽取实体与关系（AI）" onClick={() => setExtractOpen((v) => !v)}>
              <Sparkles /> 抽取
            </Button>
          )}
          <Button variant="ghost" size="icon-sm" title="放大" aria-label="放大" onClick={() => zoomBy(ZOOM_STEP)}>
            <ZoomIn />
          </Button>
          <Button variant="ghost" size="icon-sm" title="缩小" aria-label="缩小" onClick={() => zoomBy(1 / ZOOM_STEP)}>
            <ZoomOut />
          </Button>
          <Button variant="ghost" size="icon-sm" title="适应画布" aria-label="适应画布" onClick={() => cy && fitAll(cy)}>
            <Maximize />
          </Button>
          {onToggleAnalysis && (
            <Button
              variant="ghost"
              size="sm"
              className="ml-auto hidden lg:inline-flex"
              title={showAnalysis ? '隐藏分析面板' : '显示分析面板'}
              onClick={onToggleAnalysis}
            >
              {showAnalysis ? '隐藏分析' : '显示分析'}
            </Button>
          )}
        </div>
        <div className="relative min-h-0 flex-1" data-testid="graph-canvas">
          <CytoscapeView elements={elements} stylesheet={stylesheet} layout={layout} handlers={handlers} onInstance={onInstance} />
          <Legend />
          {extractOpen && (
            <ExtractOverlay
              onClose={() => setExtractOpen(false)}
              onExtracted={(g) => {
                showGraph(g)
                setExtractOpen(false)
              }}
            />
          )}
        </div>
        <div className="border-t border-border px-3 py-1.5 text-xs text-muted-foreground">
          {focusGoalId && `聚焦目标：${focusGoalName ?? focusGoalId} · `}
          拖拽节点调整位置；点选连线确认/删除关联。
        </div>
        {edge && (
          <div className="flex items-center gap-2 border-t border-border px-3 py-1.5 text-xs" data-testid="edge-bar">
            <span>
              {`已选关联：${edge.from} → ${edge.to}`}
              {edge.confirmed ? '（已确认）' : '（AI 关联未确认）'}
            </span>
            {!edge.confirmed && (
              <Button
                size="xs"
                onClick={() =>
                  edit(() => commands.update_edge({ root, edge: { ...edge, confirmed: true, source: 'user' } }), '确认失败: ', true)
                }
              >
                {' 确认'}
              </Button>
            )}
            <Button
              size="xs"
              variant="destructive"
              onClick={() => edit(() => commands.delete_edge({ root, edgeId: edge.id }), '删除关联失败: ', true)}
            >
              {' 删除关联'}
            </Button>
          </div>
        )}
      </>
    )
  }

  return (
    <div className="flex min-h-0 min-w-0 flex-1">
      <div className="flex min-h-0 min-w-0 flex-1 flex-col">{body}</div>
      {insights && <GraphInsightsPanel insights={insights} onFocusNode={focusNode} className={analysisClassName} />}
    </div>
  )
}

function Message({ text }: { text: string }) {
  return <div className="flex flex-1 items-center justify-center p-6 text-center text-sm text-muted-foreground">{text}</div>
}

function Legend() {
  return (
    <div className="pointer-events-none absolute right-2 bottom-2 flex flex-col gap-1 rounded-md border border-slate-200 bg-white/90 px-2 py-1.5 text-[11px] text-slate-700 shadow-sm">
      {(Object.keys(nodeStyles) as NodeType[]).map((type) => (
        <span key={type} className="flex items-center gap-1.5">
          <span
            className="inline-block size-2.5 rounded-full border-2"
            style={{ backgroundColor: nodeStyles[type].fill, borderColor: nodeStyles[type].border }}
          />
          {nodeStyles[type].label}
        </span>
      ))}
      <span className="flex items-center gap-1.5">
        <span className="inline-block w-4 border-t-2 border-dashed border-amber-500" />
        虚线 = AI 待确认
      </span>
    </div>
  )
}
