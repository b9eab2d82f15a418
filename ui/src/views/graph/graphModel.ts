// The graph view's pure parts: labels, the goal subgraph, the scene to draw, the
// goal focus arrangement, and the small rules for drops, focus, search and texts.
// Nothing here touches the canvas, so all of it runs in plain unit tests.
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

/** A node or an edge to draw; the edges whose ends are not both shown are dropped. */
export type SceneNode = { id: string; type: NodeType; label: string; x: number; y: number; community?: number }
export type SceneEdge = { id: string; from: string; to: string; confirmed: boolean }

/**
 * What the canvas draws for `graph`: each node with its label, community and
 * place (`placeOf`, by default its stored position), each edge between two shown
 * nodes.
 */
export function buildScene(
  graph: Graph,
  communities: Map<string, number>,
  placeOf: (node: GraphNode) => Position = (n) => ({ x: n.x, y: n.y }),
): { nodes: SceneNode[]; edges: SceneEdge[] } {
  const ids = new Set<string>()
  const nodes: SceneNode[] = []
  for (const node of graph.nodes) {
    ids.add(node.id)
    const at = placeOf(node)
    const drawn: SceneNode = { id: node.id, type: node.type, label: nodeLabel(node), x: at.x, y: at.y }
    const comm = communities.get(node.id)
    if (comm !== undefined) drawn.community = comm
    nodes.push(drawn)
  }
  const edges: SceneEdge[] = []
  for (const e of graph.edges) {
    if (ids.has(e.from) && ids.has(e.to)) edges.push({ id: e.id, from: e.from, to: e.to, confirmed: e.confirmed })
  }
  return { nodes, edges }
}

const TREE_SPACING = 60
const TREE_LEVEL = 120
const TREE_ROW = 80

/**
 * The goal focus arrangement, a tree read from the top: the goal alone on the
 * first row, its topics on the second, their records in rows below, each record
 * as close under its first topic as the rows allow. Nodes are found by id only,
 * so any characters in a goal's name or id do.
 */
export function goalTree(sub: Graph, goalId: string): Map<string, Position> {
  const at = new Map<string, Position>()
  const topics = sub.nodes.filter((n) => n.type === 'topic')
  const records = sub.nodes.filter((n) => n.type === 'record')
  const topicRank = new Map(topics.map((t, i) => [t.id, i]))
  const firstTopic = new Map<string, number>()
  for (const e of sub.edges) {
    const [record, topic] = topicRank.has(e.to) ? [e.from, e.to] : [e.to, e.from]
    const rank = topicRank.get(topic)
    if (rank !== undefined && (firstTopic.get(record) ?? Infinity) > rank) firstTopic.set(record, rank)
  }
  const order = records.map((r, i) => ({ r, key: firstTopic.get(r.id) ?? topics.length, i })).sort((a, b) => a.key - b.key || a.i - b.i)
  const cols = Math.max(topics.length, Math.ceil(Math.sqrt(records.length * 3)), 1)
  const width = (cols - 1) * TREE_SPACING
  const row = (n: number, count: number, y: number) => {
    const span = (count - 1) * TREE_SPACING
    return { x: (width - span) / 2 + n * TREE_SPACING, y }
  }
  at.set(goalId, { x: width / 2, y: 0 })
  topics.forEach((t, i) => at.set(t.id, row(i, topics.length, TREE_LEVEL)))
  order.forEach(({ r }, i) => {
    const line = Math.floor(i / cols)
    const inLine = Math.min(cols, order.length - line * cols)
    at.set(r.id, row(i % cols, inLine, 2 * TREE_LEVEL + line * TREE_ROW))
  })
  // Anything else the subgraph holds (none today) goes below the records.
  const last = 2 * TREE_LEVEL + Math.ceil(order.length / cols) * TREE_ROW
  sub.nodes.filter((n) => !at.has(n.id)).forEach((n, i) => at.set(n.id, { x: i * TREE_SPACING, y: last }))
  return at
}

/**
 * Places for nodes that carry none worth showing (all on one point): a grid in
 * the placement area, in graph order.
 */
export function fallbackPlaces(nodes: readonly GraphNode[]): Map<string, Position> {
  const cols = Math.max(1, Math.ceil(Math.sqrt(nodes.length * 1.5)))
  return new Map(nodes.map((n, i) => [n.id, { x: 20 + (i % cols) * 100, y: 20 + Math.floor(i / cols) * 100 }]))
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
