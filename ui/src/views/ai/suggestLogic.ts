// Pure pieces of the AI suggestion flows: ordering and pre-ticking of
// classification suggestions, grouping records by topic, and picking free
// record times for drafts.

export const TICK_THRESHOLD = 0.6

const confidenceOf = (s: { confidence?: number | null }) =>
  typeof s.confidence === 'number' && Number.isFinite(s.confidence) ? s.confidence : 0

/** Highest confidence first; a missing confidence counts as 0; ties keep their order. */
export function sortByConfidence<S extends { confidence?: number | null }>(list: S[]): S[] {
  return list
    .map((s, i) => [s, i] as const)
    .sort(([a, i], [b, j]) => confidenceOf(b) - confidenceOf(a) || i - j)
    .map(([s]) => s)
}

/** Positions pre-ticked: a non-empty target and a confidence of 0.6 or more. */
export function initialTicks<S extends { confidence?: number | null }>(
  sorted: S[],
  target: (s: S) => string | null | undefined,
): Set<number> {
  const ticks = new Set<number>()
  sorted.forEach((s, i) => {
    if (target(s) && confidenceOf(s) >= TICK_THRESHOLD) ticks.add(i)
  })
  return ticks
}

/** Ticked record suggestions grouped by topic, groups in order of first appearance. */
export function groupByTopic(list: { filename: string; topicName?: string | null }[]) {
  const groups = new Map<string, string[]>()
  for (const s of list) {
    if (!s.topicName) continue
    const files = groups.get(s.topicName)
    if (files) files.push(s.filename)
    else groups.set(s.topicName, [s.filename])
  }
  return [...groups.entries()].map(([topicName, filenames]) => ({ topicName, filenames }))
}

/** Topic name → node id over every goal's topics, then the unassigned ones (later wins). */
export function topicIdsByName(board: {
  goals: { topics: { nodeId: string; name: string }[] }[]
  unassigned: { nodeId: string; name: string }[]
}): Map<string, string> {
  const map = new Map<string, string>()
  for (const g of board.goals) for (const t of g.topics) map.set(t.name, t.nodeId)
  for (const t of board.unassigned) map.set(t.name, t.nodeId)
  return map
}

/** Why a topic-to-goal suggestion cannot be applied: its topic is not among `topics` (null: it can). */
export function topicMissing(topics: ReadonlyMap<string, string>) {
  return (s: { topicName: string; goalName: string }) =>
    s.goalName && !topics.has(s.topicName) ? `工作区中没有主题「${s.topicName}」` : null
}

/** Why a record-to-topic suggestion cannot be applied: its file is none of `records` (null: it can). */
export function recordMissing(records: ReadonlySet<string>) {
  return (s: { filename: string }) => (records.has(s.filename) ? null : `工作区中没有记录「${s.filename}」`)
}

/** A goal suggestion's topics split into those on the board (linked when it is created) and those not. */
export function splitSuggestedTopics(names: readonly string[] | null | undefined, topics: ReadonlyMap<string, string>) {
  const list = names ?? []
  return { found: list.filter((n) => topics.has(n)), missing: list.filter((n) => !topics.has(n)) }
}

const pad = (n: number) => String(n).padStart(2, '0')

/**
 * `count` distinct "HH:MM" times, none in `taken`, from the given hour and
 * minute onwards one minute at a time, wrapping at midnight.
 */
export function pickTimes(count: number, taken: ReadonlySet<string>, hour: number, minute: number): string[] {
  const picked: string[] = []
  // A day has 1440 minutes; past that every time is taken and we stop rather than spin.
  for (let step = 0; picked.length < count && step < 1440; step++) {
    const t = `${pad(hour)}:${pad(minute)}`
    if (!taken.has(t)) picked.push(t)
    minute += 1
    if (minute === 60) {
      minute = 0
      hour = (hour + 1) % 24
    }
  }
  return picked
}

/**
 * Times for drafts that may carry different dates: each date's drafts avoid
 * the times already used on that date, so no two records share a graph node id.
 * `takenOn` answers the used times of one date. Returns one time per draft, or
 * null for a draft whose date has no free minute left.
 */
export async function timesForDates(
  dates: string[],
  takenOn: (date: string) => Promise<Set<string>>,
  now: Date,
): Promise<(string | null)[]> {
  const distinct = [...new Set(dates)]
  const picks = new Map<string, string[]>()
  for (const date of distinct) {
    const count = dates.filter((d) => d === date).length
    picks.set(date, pickTimes(count, await takenOn(date), now.getHours(), now.getMinutes()))
  }
  return dates.map((d) => picks.get(d)!.shift() ?? null)
}
