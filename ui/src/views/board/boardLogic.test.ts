import { afterEach, describe, expect, it } from 'vitest'
import {
  autoScrollDelta,
  edgeBetween,
  filterByRange,
  matchesSearch,
  monthGroups,
  navigationOrder,
  pinsStorageKey,
  rangeCutoff,
  readPins,
  recordTotal,
  stepFocus,
  togglePin,
  topicEdgesOf,
} from './boardLogic'

const rec = (nodeId: string, date: string, title = '') => ({ nodeId, date, title })

describe('time range', () => {
  // Local time: the process runs with whatever TZ the machine has; the cutoffs
  // are built from local calendar fields, so they hold in every zone.
  const now = new Date(2026, 2, 15, 0, 30) // 15 March 2026, 00:30 local

  it.each([
    ['all', null],
    ['month', '2026-03-01'],
    ['30d', '2026-02-13'],
    ['90d', '2025-12-15'],
  ] as const)('%s starts at %s', (range, cutoff) => {
    expect(rangeCutoff(range, now)).toBe(cutoff)
  })

  it('"本月" keeps the 1st of the month and drops empty or invalid dates', () => {
    const records = [rec('a', '2026-03-01'), rec('b', '2026-02-28'), rec('c', ''), rec('d', 'garbage'), rec('e', '2026-03-15')]
    expect(filterByRange(records, 'month', now).map((r) => r.nodeId)).toEqual(['a', 'e'])
    expect(filterByRange(records, 'all', now)).toHaveLength(5)
  })

  it('"近30天" keeps the boundary day whatever the clock time', () => {
    for (const hour of [0, 12, 23]) {
      const at = new Date(2026, 2, 15, hour, 59)
      expect(filterByRange([rec('a', '2026-02-13'), rec('b', '2026-02-12')], '30d', at).map((r) => r.nodeId)).toEqual(['a'])
    }
  })
})

describe('search', () => {
  it.each([
    ['', true],
    ['   ', true],
    ['相图', true],
    ['PHASE', true],
    ['2026-03', true],
    ['综述', false],
  ])('query %j', (query, hit) => {
    expect(matchesSearch({ title: '相图 Phase diagram', date: '2026-03-02' }, query)).toBe(hit)
  })
})

describe('month groups', () => {
  it('groups by month, keys descending with "未知" first, order kept inside a group', () => {
    const groups = monthGroups([rec('a', '2026-03-02'), rec('b', '2025-12-30'), rec('c', ''), rec('d', '2026-03-01')])
    expect(groups.map((g) => [g.key, g.records.map((r) => r.nodeId)])).toEqual([
      ['未知', ['c']],
      ['2026-03', ['a', 'd']],
      ['2025-12', ['b']],
    ])
  })
})

describe('totals and keyboard order', () => {
  it('counts every topic record (twice when in two topics) plus the unclassified', () => {
    expect(recordTotal({ topics: [{ records: [1, 2] }, { records: [2] }], unclassified: [3] })).toBe(4)
  })

  it('orders expanded groups first, then the topic records; j/k wrap', () => {
    const groups = monthGroups([rec('a', '2026-03-02'), rec('b', '2026-02-01'), rec('c', '2026-01-01')])
    const order = navigationOrder(groups, new Set(['2026-01']), [rec('t', '2026-01-01')])
    expect(order).toEqual(['a', 'c', 't'])
    expect(stepFocus(order, null, 1)).toBe('a')
    expect(stepFocus(order, null, -1)).toBe('t')
    expect(stepFocus(order, 't', 1)).toBe('a')
    expect(stepFocus(order, 'a', -1)).toBe('t')
    expect(stepFocus(order, 'gone', 1)).toBe('a')
    expect(stepFocus([], null, 1)).toBeNull()
  })
})

describe('auto-scroll step', () => {
  it.each([
    ['middle of the list', 200, 0],
    ['just inside the top band', 101, -16],
    ['at the top edge', 100, -16],
    ['48 px above the top edge', 52, -32],
    ['just inside the bottom band', 355, 16],
    ['24 px below the bottom edge', 424, 24],
    ['exactly 48 px from the bottom', 352, 0],
  ])('%s', (_name, y, delta) => {
    expect(autoScrollDelta(y, 100, 400)).toBeCloseTo(delta)
  })
})

describe('pins', () => {
  afterEach(() => localStorage.clear())

  it('stores per workspace under a key with every other character made "_"', () => {
    expect(pinsStorageKey('/home/u/工作 区')).toBe('board_pinned__home_u_____')
    let pins = togglePin('/w', [], 't_a')
    pins = togglePin('/w', pins, 't_b')
    pins = togglePin('/w', pins, 't_a')
    expect(pins).toEqual(['t_b'])
    expect(readPins('/w')).toEqual(['t_b'])
  })

  it('reads an unreadable value as no pins', () => {
    localStorage.setItem(pinsStorageKey('/w'), '{nope')
    expect(readPins('/w')).toEqual([])
  })
})

describe('edges', () => {
  const graph = {
    nodes: [
      { id: 'r1', type: 'record' },
      { id: 'tA', type: 'topic' },
      { id: 'tB', type: 'topic' },
      { id: 'g', type: 'goal' },
    ],
    edges: [
      { id: 'x', from: 'tA', to: 'r1' },
      { id: 'y', from: 'r1', to: 'tB' },
      { id: 'z', from: 'r1', to: 'g' },
    ],
  }
  it('finds a record-topic edge in either direction and all topic edges of a record', () => {
    expect(edgeBetween(graph.edges, 'r1', 'tA')?.id).toBe('x')
    expect(edgeBetween(graph.edges, 'r1', 'tB')?.id).toBe('y')
    expect(edgeBetween(graph.edges, 'r1', 'tC')).toBeUndefined()
    expect(topicEdgesOf(graph, 'r1').map((e) => e.id)).toEqual(['x', 'y'])
  })
})
