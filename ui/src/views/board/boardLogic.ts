// The topic board's pure pieces: time range, record search, month groups, totals,
// keyboard order, auto-scroll step and the pin storage key.
import { dayKey, localDate } from '@/lib/dates'
import { rootKeyPart } from '@/components/useResizableSidebar'

export type TimeRange = 'all' | '30d' | '90d' | 'month'

export const TIME_RANGES: { value: TimeRange; label: string }[] = [
  { value: 'all', label: '全部' },
  { value: '30d', label: '近30天' },
  { value: '90d', label: '近90天' },
  { value: 'month', label: '本月' },
]

/**
 * The first local calendar date a range keeps, or null for "all". Dates are
 * compared as text so that the boundary day is kept in every time zone.
 */
export function rangeCutoff(range: TimeRange, now: Date): string | null {
  if (range === 'all') return null
  if (range === 'month') return dayKey(now.getFullYear(), now.getMonth() + 1, 1)
  const back = new Date(now.getFullYear(), now.getMonth(), now.getDate() - (range === '30d' ? 30 : 90))
  return localDate(back)
}

const DATE_RE = /^\d{4}-\d{2}-\d{2}$/

export function filterByRange<R extends { date: string }>(records: R[], range: TimeRange, now: Date): R[] {
  const cutoff = rangeCutoff(range, now)
  if (cutoff === null) return records
  return records.filter((r) => DATE_RE.test(r.date) && r.date >= cutoff)
}

/** A record matches when the trimmed, lower-cased query is in its title or its date. */
export function matchesSearch(record: { title: string; date: string }, query: string): boolean {
  const q = query.trim().toLowerCase()
  return q === '' || record.title.toLowerCase().includes(q) || record.date.includes(q)
}

export type MonthGroup<R> = { key: string; records: R[] }

export const UNKNOWN_MONTH = '未知'

/** Groups records by "YYYY-MM" (or "未知"), keys descending by plain comparison. */
export function monthGroups<R extends { date: string }>(records: R[]): MonthGroup<R>[] {
  const groups = new Map<string, R[]>()
  for (const r of records) {
    const key = r.date ? r.date.slice(0, 7) : UNKNOWN_MONTH
    const list = groups.get(key)
    if (list) list.push(r)
    else groups.set(key, [r])
  }
  return [...groups.entries()]
    .sort(([a], [b]) => (a < b ? 1 : a > b ? -1 : 0))
    .map(([key, records]) => ({ key, records }))
}

/** The first group starts expanded, the others collapsed; a toggled key inverts that. */
export function groupExpanded(index: number, key: string, toggled: ReadonlySet<string>): boolean {
  return (index === 0) !== toggled.has(key)
}

type BoardLike = { topics: { records: unknown[] }[]; unclassified: unknown[] }

/** Every record of the unfiltered board; one in two topics counts twice. */
export function recordTotal(board: BoardLike): number {
  return board.unclassified.length + board.topics.reduce((n, t) => n + t.records.length, 0)
}

export function emptyTopics<T extends { records: unknown[] }>(topics: T[]): T[] {
  return topics.filter((t) => t.records.length === 0)
}

/** Keyboard order: the records of the expanded month groups, then the selected topic's. */
export function navigationOrder<R extends { nodeId: string }>(
  groups: MonthGroup<R>[],
  toggled: ReadonlySet<string>,
  topicRecords: R[],
): string[] {
  const ids: string[] = []
  groups.forEach((g, i) => {
    if (groupExpanded(i, g.key, toggled)) ids.push(...g.records.map((r) => r.nodeId))
  })
  ids.push(...topicRecords.map((r) => r.nodeId))
  return ids
}

/** The card to focus after j/k: wraps at both ends; starts at an end when none is focused. */
export function stepFocus(order: string[], current: string | null, dir: 1 | -1): string | null {
  if (order.length === 0) return null
  const at = current === null ? -1 : order.indexOf(current)
  if (at < 0) return dir === 1 ? order[0] : order[order.length - 1]
  return order[(at + dir + order.length) % order.length]
}

export const SCROLL_BAND = 48
export const SCROLL_STEP = 16

/** Pixels to scroll per frame for a pointer at y over a list spanning top..bottom; 0 outside the bands. */
export function autoScrollDelta(y: number, top: number, bottom: number): number {
  const up = y - top
  if (up < SCROLL_BAND) return -(SCROLL_STEP * Math.max(1, (SCROLL_BAND - up) / SCROLL_BAND))
  const down = bottom - y
  if (down < SCROLL_BAND) return SCROLL_STEP * Math.max(1, (SCROLL_BAND - down) / SCROLL_BAND)
  return 0
}

export function pinsStorageKey(root: string): string {
  return 'board_pinned_' + rootKeyPart(root)
}

export function readPins(root: string): string[] {
  try {
    const raw = localStorage.getItem(pinsStorageKey(root))
    const parsed: unknown = raw ? JSON.parse(raw) : []
    return Array.isArray(parsed) ? parsed.filter((x): x is string => typeof x === 'string') : []
  } catch {
    return []
  }
}

export function togglePin(root: string, pins: string[], id: string): string[] {
  const next = pins.includes(id) ? pins.filter((p) => p !== id) : [...pins, id]
  try {
    localStorage.setItem(pinsStorageKey(root), JSON.stringify(next))
  } catch {
    // Pins are a convenience; a storage that refuses keeps them for this visit only.
  }
  return next
}

/** The edge id the board writes when it links a record to a topic. */
export const recordTopicEdgeId = (recordId: string, topicId: string) => `e_${recordId}_${topicId}`

type EdgeLike = { id: string; from: string; to: string }

/** The first edge joining two nodes in either direction. */
export function edgeBetween(edges: EdgeLike[], a: string, b: string): EdgeLike | undefined {
  return edges.find((e) => (e.from === a && e.to === b) || (e.from === b && e.to === a))
}

/** Every edge joining a record to any topic node, in either direction. */
export function topicEdgesOf(graph: { nodes: { id: string; type: string }[]; edges: EdgeLike[] }, recordId: string) {
  const topics = new Set(graph.nodes.filter((n) => n.type === 'topic').map((n) => n.id))
  return graph.edges.filter(
    (e) => (e.from === recordId && topics.has(e.to)) || (e.to === recordId && topics.has(e.from)),
  )
}

/** Keys typed into a field, a text area, a list box or editable text are not board keys. */
export function isTypingTarget(t: EventTarget | null): boolean {
  return (
    t instanceof HTMLElement &&
    (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.tagName === 'SELECT' || t.isContentEditable)
  )
}

