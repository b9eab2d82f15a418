// The graph view's pure parts: labels, the goal subgraph, canvas elements, the
// stylesheet, layouts, and the small rules for drops, focus, search and texts.
// Nothing here touches the canvas, so all of it runs in plain unit tests.
import type { ElementDefinition, LayoutOptions, StylesheetJson } from 'cytoscape'
import type { ExtractionOutcome, Graph, GraphNode, GraphInsights } from '@/lib/types'

export type NodeType = GraphNode['type']
export type Position = { x: number; y: number }

export type Area = { minX: number; maxX: number; minY: number; maxY: number }

/**
 * The area stored positions lie in, as the core places nodes: 760 × 520 with a
 * margin of 20 up to about 80 nodes, then growing with the square root of the node
 * count (same shape), so that every node of a large graph keeps room of its own.
 */
export function placementArea(nodeCount: number): Area {
  const scale = Math.max(1, Math.sqrt((nodeCount * 100 * 100) / (760 * 520)))
  // The core rounds in 32-bit floats; whole pixels are the same here.
  const width = Math.round(760 * scale)
  const height = Math.round(520 * scale)
  return { minX: 20, maxX: width - 20, minY: 20, maxY: height - 20 }
}

/** The padding of a fitted canvas. */
export const FIT_PADDING = 40

const TOPIC_LABEL_MAX = 30

/** The first `max` code points of `text`, with "…" when something was cut. */
export function cutCodePoints(text: string, max: number): string {
  const points = Array.from(text)
  return points.length > max ? points.slice(0, max).join('') + '…' : text
}

export function nodeLabel(node: GraphNode): string {
  switch (node.type) {
    case 'record':
      return node.title !== '' ? node.title : `${node.date} ${node.time}`
    case 'goal':
      return `${node.name} ${node.progress}%`
    case 'topic':
      return cutCodePoints(node.name, TOPIC_LABEL_MAX)
  }
}

/** The part of `graph` a focused goal shows: the goal, its topics and their records. */
export function goalSubgraph(graph: Graph, goalId: string): Graph {
  const empty = { ...graph, nodes: [], edges: [] }
  const typeOf = new Map(graph.nodes.map((n) => [n.id, n.type]))
  if (typeOf.get(goalId) !== 'goal') return empty
  // Only goal → topic edges make a topic the goal's; topic → goal edges do not.
  const topics = new Set(graph.edges.filter((e) => e.from === goalId && typeOf.get(e.to) === 'topic').map((e) => e.to))
  const keep = new Set([goalId, ...topics])
  if (topics.size > 0) {
    for (const e of graph.edges) {
      if (topics.has(e.from) && typeOf.get(e.to) === 'record') keep.add(e.to)
      if (topics.has(e.to) && typeOf.get(e.from) === 'record') keep.add(e.from)
    }
  }
  return {
    ...graph,
    nodes: graph.nodes.filter((n) => keep.has(n.id)),
    edges: graph.edges.filter((e) => keep.has(e.from) && keep.has(e.to)),
  }
}

/** Node id → community number; a key that is no base-10 integer counts as 0. */
export function communityMap(communities: GraphInsights['communities'] | undefined): Map<string, number> {
  const map = new Map<string, number>()
  if (!communities) return map
  for (const [key, ids] of Object.entries(communities)) {
    const n = Number.parseInt(key, 10)
    const number = Number.isNaN(n) ? 0 : n
    for (const id of ids) map.set(id, number)
  }
  return map
}

/**
 * Canvas elements for `graph`. Edges whose ends are not both shown are dropped.
 * `placeOf` gives a node's position object; the canvas wrapper patches a node's
 * position only when that object changes, so reusing one keeps a node in place.
 */
export function buildElements(
  graph: Graph,
  communities: Map<string, number>,
  placeOf: (node: GraphNode) => Position = (n) => ({ x: n.x, y: n.y }),
): ElementDefinition[] {
  const ids = new Set<string>()
  const out: ElementDefinition[] = []
  for (const node of graph.nodes) {
    ids.add(node.id)
    const comm = communities.get(node.id)
    const data: ElementDefinition['data'] = { id: node.id, label: nodeLabel(node), type: node.type, x: node.x, y: node.y }
    if (comm !== undefined) data.commBorder = communityBorder(comm)
    out.push({
      group: 'nodes',
      data,
      classes: comm === undefined ? node.type : `${node.type} comm-${comm}`,
      position: placeOf(node),
    })
  }
  for (const e of graph.edges) {
    if (!ids.has(e.from) || !ids.has(e.to)) continue
    out.push({
      group: 'edges',
      data: { id: e.id, source: e.from, target: e.to, confirmed: e.confirmed, weight: e.weight },
      classes: e.confirmed ? 'confirmed' : 'unconfirmed',
    })
  }
  return out
}

/**
 * Whether the nodes carry positions worth showing as they are: every one finite,
 * and not all on one point (a graph written without placement has them all at 0).
 */
export function hasStoredPositions(nodes: readonly GraphNode[]): boolean {
  if (nodes.length === 0) return false
  if (!nodes.every((n) => Number.isFinite(n.x) && Number.isFinite(n.y))) return false
  if (nodes.length === 1) return !(nodes[0].x === 0 && nodes[0].y === 0)
  return nodes.some((n) => n.x !== nodes[0].x || n.y !== nodes[0].y)
}

export const nodeStyles: Record<NodeType, { fill: string; border: string; shape: string; size: number; label: string }> = {
  record: { fill: '#3b82f6', border: '#1d4ed8', shape: 'round-rectangle', size: 36, label: '记录' },
  goal: { fill: '#10b981', border: '#047857', shape: 'ellipse', size: 44, label: '目标' },
  topic: { fill: '#f59e0b', border: '#b45309', shape: 'diamond', size: 36, label: '主题' },
}

export const communityHues = [0, 35, 70, 140, 190, 260, 300, 330] as const

export function communityHue(n: number): number {
  const len = communityHues.length
  return communityHues[((n % len) + len) % len]
}

/** The border colour of a node in community `n`. */
export const communityBorder = (n: number) => `hsl(${communityHue(n)}, 70%, 45%)`

/**
 * Above this many nodes and edges together the canvas draws the graph in its
 * economical form (see `graphStylesheet`). A 1,000-node graph with 3,000 edges
 * keeps the full form.
 */
export const LARGE_GRAPH_ELEMENTS = 5000

export const isLargeGraph = (graph: Pick<Graph, 'nodes' | 'edges'>) =>
  graph.nodes.length + graph.edges.length > LARGE_GRAPH_ELEMENTS

/**
 * The zoom past which a large graph draws every node's label. The canvas decides
 * on the zoom rounded up to a power of two (its texture scale), so the smallest
 * drawn font size is the 10px label at four times: past 2× every label shows.
 */
export const LARGE_GRAPH_LABEL_ZOOM = 2

/**
 * The canvas stylesheet; the community rule comes last so its borders win.
 * Each community node carries its border colour in its data, so one rule serves
 * them all: the canvas matches every rule against every element, and a graph
 * with a hundred communities spent seconds on a rule per community.
 *
 * `large` gives the economical form for big graphs, where drawing dominates the
 * time to first show the page and every frame while panning: edges are straight
 * lines without arrowheads (no curve or arrow geometry per edge), labels are
 * drawn from a zoom where they can be read, except on the selected and the
 * found nodes, which always show theirs, and nothing fades in or out.
 */
export function graphStylesheet(communities: Map<string, number>, large = false): StylesheetJson {
  const typeRules = (Object.keys(nodeStyles) as NodeType[]).map((type) => {
    const s = nodeStyles[type]
    return {
      selector: `node.${type}`,
      style: { 'background-color': s.fill, 'border-color': s.border, shape: s.shape, width: s.size, height: s.size },
    }
  })
  const labelAlways = large ? { 'min-zoomed-font-size': 0 } : {}
  return [
    {
      selector: 'node',
      style: {
        'background-color': '#9ca3af',
        'border-color': '#6b7280',
        'border-width': 2,
        label: 'data(label)',
        'text-valign': 'bottom',
        'text-halign': 'center',
        color: '#374151',
        'font-size': '10px',
        'min-zoomed-font-size': large ? 10 * 2 * LARGE_GRAPH_LABEL_ZOOM : 6,
        'text-wrap': 'ellipsis',
        'text-max-width': '80px',
        'text-background-color': '#ffffff',
        'text-background-opacity': 0.85,
        'text-background-shape': 'roundrectangle',
        'text-background-padding': '2px',
        width: 36,
        height: 36,
        ...(large ? {} : { 'transition-property': 'opacity', 'transition-duration': 150 }),
      },
    },
    ...typeRules,
    { selector: 'node:selected', style: { 'border-width': 4, 'border-color': '#6366f1', ...labelAlways } },
    { selector: 'node.highlight', style: { 'border-width': 3, 'border-color': '#f59e0b', ...labelAlways } },
    { selector: 'node.faded', style: { opacity: 0.18 } },
    {
      selector: 'edge',
      style: large
        ? { width: 1.5, 'line-color': '#cbd5e1', 'curve-style': 'haystack', 'haystack-radius': 0 }
        : {
            width: 1.5,
            'line-color': '#cbd5e1',
            'target-arrow-shape': 'triangle',
            'target-arrow-color': '#94a3b8',
            'curve-style': 'bezier',
            'transition-property': 'line-color, line-style, width',
            'transition-duration': 150,
          },
    },
    { selector: 'edge.confirmed', style: { 'line-style': 'solid', 'line-color': '#64748b', 'target-arrow-color': '#64748b' } },
    { selector: 'edge.unconfirmed', style: { 'line-style': 'dashed', 'line-color': '#f59e0b', 'target-arrow-color': '#f59e0b' } },
    { selector: 'edge:selected', style: { width: 3, 'line-color': '#ef4444', 'target-arrow-color': '#ef4444' } },
    ...(communities.size > 0
      ? [{ selector: 'node[commBorder]', style: { 'border-color': 'data(commBorder)', 'border-width': 4 } }]
      : []),
  ] as StylesheetJson
}

export const canvasOptions = {
  zoom: 1,
  pan: { x: 0, y: 0 },
  minZoom: 0.2,
  maxZoom: 4,
  wheelSensitivity: 0.3,
  boxSelectionEnabled: false,
  autoungrabify: false,
  autounselectify: false,
  hideEdgesOnViewport: true,
  textureOnViewport: true,
} as const

/** The whole graph: the stored positions when there are any, else cose-bilkent. */
export function wholeGraphLayout(storedPositions: boolean): LayoutOptions {
  if (storedPositions) return { name: 'preset', fit: true, padding: FIT_PADDING, animate: false }
  return {
    name: 'cose-bilkent',
    animate: 'end',
    animationDuration: 600,
    randomize: true,
    nodeRepulsion: 6000,
    idealEdgeLength: 100,
    gravity: 0.35,
    numIter: 1500,
    tile: true,
    fit: true,
    padding: 40,
  } as unknown as LayoutOptions
}

export function goalLayout(goalId: string): LayoutOptions {
  // The root goes by id, not by a "#id" selector: cytoscape's selector syntax
  // takes no CJK, emoji or quote characters, and then finds no root at all.
  return {
    name: 'breadthfirst',
    directed: true,
    spacingFactor: 1.2,
    padding: 30,
    circle: false,
    fit: true,
    animate: false,
    roots: [goalId],
  } as unknown as LayoutOptions
}

/**
 * What to send with `move_node` when a node is let go: its position clamped to
 * the placement area of the whole graph, or null when it did not move since it was grabbed (a click
 * is not an edit).
 */
export function dropToSend(grabbed: Position | null, released: Position, area: Area = placementArea(0)): Position | null {
  if (!grabbed || (grabbed.x === released.x && grabbed.y === released.y)) return null
  return {
    x: Math.min(area.maxX, Math.max(area.minX, released.x)),
    y: Math.min(area.maxY, Math.max(area.minY, released.y)),
  }
}

/**
 * The ids to fade for a focus topic: null when none is chosen; every shown node
 * when the topic is not shown; else all but the topic and its neighbours.
 */
export function fadedIds(shown: Graph, topicName: string): Set<string> | null {
  if (topicName === '') return null
  const topic = shown.nodes.find((n) => n.type === 'topic' && n.name === topicName)
  const all = new Set(shown.nodes.map((n) => n.id))
  if (!topic) return all
  all.delete(topic.id)
  for (const e of shown.edges) {
    if (e.from === topic.id) all.delete(e.to)
    if (e.to === topic.id) all.delete(e.from)
  }
  return all
}

/** Ids of the nodes whose label contains the search text (both lower-cased); empty for a blank text. */
export function searchMatches(nodes: readonly { id: string; label: string }[], text: string): string[] {
  const needle = text.trim().toLowerCase()
  if (needle === '') return []
  return nodes.filter((n) => n.label.toLowerCase().includes(needle)).map((n) => n.id)
}

/** A score rounded to three decimals, without trailing zeros. */
export const formatScore = (score: number) => String(Number(score.toFixed(3)))

export function extractionToast(outcome: Pick<ExtractionOutcome, 'newTopicIds' | 'newEdgeIds' | 'failedChunks'>): string {
  const text = `已抽取 ${outcome.newTopicIds.length} 个主题、${outcome.newEdgeIds.length} 条关联（待确认）`
  return outcome.failedChunks ? `${text}，${outcome.failedChunks} 块失败` : text
}

/** Communities in ascending order of their number, with their sizes. */
export function communityRows(communities: GraphInsights['communities']): { n: number; count: number }[] {
  return Object.entries(communities)
    .map(([key, ids]) => ({ n: Number.parseInt(key, 10), count: ids.length }))
    .map((r) => ({ ...r, n: Number.isNaN(r.n) ? 0 : r.n }))
    .sort((a, b) => a.n - b.n)
}

/** The sub-label of a goal in the goal list. */
export const goalSubLabel = (goal: { progress: number; topics: readonly unknown[] }) =>
  goal.topics.length > 0 ? `${goal.topics.length} 主题 · ${goal.progress}%` : `${goal.progress}%`
