// The canvas area: toolbar, canvas with legend and extraction overlay, hint
// line, edge bar, and the analysis panel beside them.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { Maximize, Redo2, Sparkles, Undo2, X, ZoomIn, ZoomOut } from 'lucide-react'
import { cn } from '@/lib/cn'
import { useCommands } from '@/lib/commands'
import type { Graph, GraphInsights, GraphNode } from '@/lib/types'
import { useCommandQuery } from '@/stores/useCommandQuery'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { Button } from '@/components/ui/button'
import { useTheme } from '@/components/theme'
import { GraphCanvasView } from './GraphCanvasView'
import type { GraphRenderer, RendererHandlers, Scene } from './graphRenderer'
import { ExtractOverlay } from './ExtractOverlay'
import { GraphInsightsPanel } from './GraphInsightsPanel'
import { NodeShape } from './NodeShape'
import { useAiFlags } from '@/views/ai/useAiFlags'
import { confirmEdge, deleteEdge, redoGraph, undoGraph } from './actions/graphEdits'
import { moveNode } from './actions/moveNode'
import {
  buildScene,
  communityBorder,
  communityMap,
  dropToSend,
  fadedIds,
  fallbackPlaces,
  goalSubgraph,
  goalTree,
  hasStoredPositions,
  nodeStyles,
  placementArea,
  searchMatches,
  type NodeType,
  type Position,
} from './graphModel'
import { useTransport } from '@/lib/ipc'
import { handFocus } from '@/lib/focusRule'

type Props = {
  focusGoalId?: string
  focusGoalName?: string
  analysisClassName?: string
  showAnalysis?: boolean
  onToggleAnalysis?: () => void
}

const SEARCH_DELAY_MS = 200
const SURFACE = '[data-testid="graph-surface"]'
/** The canvas's keys, told to assistive technology. */
export const KEYS_HINT_ID = 'graph-keys-hint'
const ZOOM_STEP = 1.3
const FOCUS_ZOOM = 1.2

export function GraphCanvas({ focusGoalId, focusGoalName, analysisClassName, showAnalysis, onToggleAnalysis }: Props) {
  const transport = useTransport()
  const commands = useCommands()
  const root = useWorkspaceStore((s) => s.root)
  // The graph is drawn as soon as it comes, the analysis beside it when that
  // comes; if either fails, neither is shown.
  const graphQuery = useCommandQuery((r) => commands.get_graph({ root: r }), [])
  // Asked once the graph is in and its first frame painted (later refreshes ask
  // for both at once), so that the first graph does not wait on the core's
  // analysis, nor on taking in its answer.
  const graphIn = graphQuery.data !== undefined
  const [graphPainted, setGraphPainted] = useState(false)
  useEffect(() => {
    if (!graphIn || graphPainted) return
    let timer: ReturnType<typeof setTimeout> | undefined
    // The frame's callbacks run before it is painted; a task queued there runs after.
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setGraphPainted(true))
    })
    return () => {
      cancelAnimationFrame(frame)
      clearTimeout(timer)
    }
  }, [graphIn, graphPainted])
  const insightsQuery = useCommandQuery((r) => commands.get_graph_insights({ root: r }), [], { enabled: graphPainted })
  const failed = graphQuery.error !== undefined || insightsQuery.error !== undefined
  const loaded = failed ? undefined : graphQuery.data
  // A graph an edit answered with, shown until the next load replaces it.
  const [answered, setAnswered] = useState<{ basis: Graph | undefined; graph: Graph } | null>(null)
  const graph = answered && answered.basis === loaded ? answered.graph : (loaded ?? null)
  const insights: GraphInsights | null = failed ? null : (insightsQuery.data ?? null)
  const showGraph = useCallback((g: Graph) => setAnswered({ basis: loaded, graph: g }), [loaded])

  // Extraction is an AI recommendation: offered while the workspace's switch is on.
  const extractEnabled = useAiFlags(root).enableRecommend

  const [selectedEdgeId, setSelectedEdgeId] = useState<string | null>(null)
  const [selectedNodeId, setSelectedNodeId] = useState<string | null>(null)
  const [searchText, setSearchText] = useState('')
  const [focusTopic, setFocusTopic] = useState('')
  const [extractOpen, setExtractOpen] = useState(false)
  const [renderer, setRenderer] = useState<GraphRenderer | null>(null)
  const theme = useTheme().resolvedTheme

  const shown = useMemo(() => (graph && focusGoalId ? goalSubgraph(graph, focusGoalId) : graph), [graph, focusGoalId])
  const communities = useMemo(() => communityMap(insights?.communities), [insights])

  // Where a dropped node was left on screen, and the position stored for it then:
  // a refresh leaves it there until its stored position changes (an undone move),
  // and then it follows. Written only by the drop (and emptied with the canvas);
  // the scene only reads it.
  const [dropped] = useState(() => new Map<string, { stored: Position; shown: Position }>())
  const scene = useMemo<Scene>(() => {
    if (!shown) return { nodes: [], edges: [], layoutKey: '' }
    if (focusGoalId) {
      const tree = goalTree(shown, focusGoalId)
      return { ...buildScene(shown, communities, (n) => tree.get(n.id) ?? n), layoutKey: `goal:${focusGoalId}` }
    }
    const fallback = hasStoredPositions(shown.nodes) ? null : fallbackPlaces(shown.nodes)
    const placeOf = (node: GraphNode) => {
      if (fallback) return fallback.get(node.id) ?? node
      const drop = dropped.get(node.id)
      return drop && drop.stored.x === node.x && drop.stored.y === node.y ? drop.shown : { x: node.x, y: node.y }
    }
    return { ...buildScene(shown, communities, placeOf), layoutKey: 'whole' }
  }, [shown, communities, focusGoalId, dropped])
  const onInstance = useCallback(
    (instance: GraphRenderer | null) => {
      if (instance === null) dropped.clear()
      setRenderer(instance)
    },
    [dropped],
  )

  // Topic focus, again whenever the shown graph or the topic change.
  useEffect(() => {
    if (!renderer || !shown) return
    renderer.setFaded(fadedIds(shown, focusTopic))
  }, [renderer, shown, scene, focusTopic])

  // Search, 200 ms after the last change of the text.
  const latestScene = useRef(scene)
  useEffect(() => {
    latestScene.current = scene
  })
  useEffect(() => {
    if (!renderer) return
    const timer = setTimeout(() => {
      const ids = new Set(searchMatches(latestScene.current.nodes, searchText))
      renderer.setHighlight(ids)
      if (ids.size > 0) renderer.centreOn(ids)
    }, SEARCH_DELAY_MS)
    return () => clearTimeout(timer)
  }, [renderer, searchText])

  const handlers: RendererHandlers = {
    onRelease: (nodeId, grabbed, released) => {
      const to = dropToSend(grabbed, released, placementArea(graph?.nodes.length ?? 0))
      if (!to || root === null) return
      // What the store will hold now, with the node left where it was dropped: a
      // later undo of this move then differs from it and moves the node back.
      dropped.set(nodeId, { stored: to, shown: { ...released } })
      void moveNode(transport, root, nodeId, to)
    },
    onSelectEdge: setSelectedEdgeId,
    onSelectNode: setSelectedNodeId,
    onConfirmEdge: (id) => {
      const e = graph?.edges.find((x) => x.id === id)
      if (e && !e.confirmed && root !== null) void edit(confirmEdge(transport, root, e), true)
    },
    onDeleteEdge: (id) => {
      if (root !== null) void edit(deleteEdge(transport, root, id), true)
    },
  }

  /** Shows the graph an edit answered with (none when it failed); an edge edit also ends the edge's selection. */
  const edit = async (run: Promise<Graph | null>, clearSelection = false) => {
    const answer = await run
    if (!answer) return
    showGraph(answer)
    if (clearSelection) {
      setSelectedEdgeId(null)
      renderer?.selectEdge(null)
    }
  }

  const zoomBy = (factor: number) => renderer?.zoomAt(renderer.zoom * factor)

  const focusNode = (id: string) => {
    if (!renderer || !scene.nodes.some((n) => n.id === id)) return
    renderer.centreOn([id], Math.max(renderer.zoom, FOCUS_ZOOM))
    renderer.selectNode(id)
    setSelectedNodeId(id)
  }

  /** An edit from the edge bar: its buttons go with the selection, and the focus goes back to the canvas. */
  const barEdit = (run: Promise<Graph | null>) => {
    handFocus(SURFACE)
    return edit(run, true)
  }

  const heading = <h1 className="mr-1 shrink-0 text-base font-semibold">知识图谱</h1>

  if (root === null) return null

  // While the graph is on its way the page is laid out as it will be, toolbar and
  // hint line held hidden and the canvas empty under the loading text: the
  // layout, and the canvas's memory, are then done while the core answers, and
  // the answer only has to be drawn.
  const waiting = !graph && !failed
  let body
  let message: string | null = null
  if (!waiting && !graph) message = '加载图谱…'
  else if (graph && graph.nodes.length === 0) message = '图谱还没有节点。保存带「目标」的记录后，记录与目标会自动出现在这里。'
  else if (shown && focusGoalId && shown.nodes.length === 0) message = '该目标暂无图谱节点。切回顶部下拉的「全部目标」查看全局图谱。'
  else if (shown && focusGoalId && shown.nodes.length === 1) {
    const own = shown.nodes[0].type === 'goal' ? shown.nodes[0].name : focusGoalId
    message = `目标「${focusGoalName ?? own}」暂无主题。到目标页为它添加主题后，主题与记录会出现在这里。`
  }
  if (message !== null)
    body = (
      <>
        <div className="flex h-11 items-center border-b border-border px-3">{heading}</div>
        <Message text={message} />
      </>
    )
  else {
    const topics = graph ? graph.nodes.filter((n) => n.type === 'topic') : []
    const edge = graph && selectedEdgeId ? graph.edges.find((e) => e.id === selectedEdgeId) : undefined
    const selectedNode = selectedNodeId ? scene.nodes.find((n) => n.id === selectedNodeId) : undefined
    // The drawing in words, for those who cannot see it: how much it holds and what is selected.
    const canvasLabel =
      `图谱：${scene.nodes.length} 个节点，${scene.edges.length} 条关联` +
      (selectedNode ? `；已选节点：${selectedNode.label}` : '') +
      (edge ? `；已选关联：${edge.from} → ${edge.to}` : '')
    const labelOf = (id: string) => scene.nodes.find((n) => n.id === id)?.label ?? id
    // Said to a screen reader's user as the selection changes (from the keys as from the pointer).
    const announced = selectedNode
      ? `已选节点：${selectedNode.label}（${nodeStyles[selectedNode.type].label}）`
      : edge
        ? `已选关联：${labelOf(edge.from)} → ${labelOf(edge.to)}${edge.confirmed ? '（已确认）' : '（AI 关联未确认），按 Enter 确认'}`
        : ''
    body = (
      <>
        <div className="flex min-h-11 flex-wrap items-center gap-1.5 border-b border-border px-3 py-2">
          {heading}
          <div className={cn('contents', waiting && 'invisible')}>
          {topics.length > 0 && (
            <select
              title="按主题聚焦（无关节点变暗）"
              aria-label="按主题聚焦"
              value={focusTopic}
              onChange={(e) => setFocusTopic(e.target.value)}
              // The web view would draw a native control in its own (light) colours.
              // A set width: sized to its longest option, the box would have every
              // topic's name measured (hundreds of them) before the graph's first frame.
              className="h-7 w-40 appearance-none rounded-md border border-border bg-background px-2 text-xs text-foreground"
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
          <Button variant="ghost" size="sm" title="撤销" onClick={() => edit(undoGraph(transport, root))}>
            <Undo2 /> 撤销
          </Button>
          <Button variant="ghost" size="sm" title="重做" onClick={() => edit(redoGraph(transport, root))}>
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
          <Button variant="ghost" size="icon-sm" title="适应画布" aria-label="适应画布" onClick={() => renderer?.fit()}>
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
        </div>
        <div className="relative min-h-0 flex-1" data-testid="graph-canvas">
          <GraphCanvasView scene={scene} theme={theme} handlers={handlers} onInstance={onInstance} label={canvasLabel} describedBy={KEYS_HINT_ID} />
          <p id={KEYS_HINT_ID} className="sr-only">
            方向键选择节点；Tab 逐条选择所选节点的关联；Enter 确认 AI 关联；Delete 删除所选关联；Shift+方向键移动节点；Esc 取消选择。
          </p>
          <p aria-live="polite" className="sr-only" data-testid="graph-announcer">
            {announced}
          </p>
          {waiting ? (
            <div className="absolute inset-0 flex">
              <Message text="加载图谱…" />
            </div>
          ) : (
            <Legend communities={communities.size > 0} />
          )}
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
        <div className={cn('border-t border-border px-3 py-1.5 text-xs text-muted-foreground', waiting && 'invisible')}>
          {focusGoalId && (
            <>
              聚焦目标：<bdi>{focusGoalName ?? focusGoalId}</bdi> ·{' '}
            </>
          )}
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
                onClick={() => barEdit(confirmEdge(transport, root, edge))}
              >
                {' 确认'}
              </Button>
            )}
            <Button
              size="xs"
              variant="destructive"
              onClick={() => barEdit(deleteEdge(transport, root, edge.id))}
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
      {insights ? (
        <GraphInsightsPanel insights={insights} onFocusNode={focusNode} className={analysisClassName} />
      ) : (
        // The panel's room while the analysis is on its way: the graph is fitted
        // to the canvas it keeps, not fitted and drawn again when the panel comes.
        !failed && <div className={analysisClassName} />
      )}
    </div>
  )
}

function Message({ text }: { text: string }) {
  return <div className="flex flex-1 items-center justify-center p-6 text-center text-sm text-muted-foreground">{text}</div>
}

/** The legend: each type's shape in its fill and border, as drawn; and what a coloured border means, when there are communities. */
function Legend({ communities }: { communities: boolean }) {
  return (
    <div className="pointer-events-none absolute right-2 bottom-2 flex flex-col gap-1 rounded-md border border-border bg-background/90 px-2 py-1.5 text-[11px] text-foreground shadow-sm">
      {(Object.keys(nodeStyles) as NodeType[]).map((type) => (
        <span key={type} className="flex items-center gap-1.5">
          <NodeShape type={type} />
          {nodeStyles[type].label}
        </span>
      ))}
      {communities && (
        <span className="flex items-center gap-1.5">
          <span
            aria-hidden
            className="inline-block size-2.5 rounded-full border-2 bg-transparent"
            style={{ borderColor: communityBorder(0), borderRightColor: communityBorder(3), borderBottomColor: communityBorder(5) }}
          />
          彩色边框 = 社区
        </span>
      )}
      <span className="flex items-center gap-1.5">
        <span className="inline-block w-4 border-t-2 border-dashed border-amber-500" />
        虚线 = AI 待确认
      </span>
    </div>
  )
}
