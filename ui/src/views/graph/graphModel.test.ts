import type { Graph, GraphEdge, GraphNode } from '@/lib/types'
import {
  buildScene,
  communityHue,
  communityMap,
  communityRows,
  dropToSend,
  extractionToast,
  fadedIds,
  formatScore,
  goalSubgraph,
  goalTree,
  hasStoredPositions,
  nodeLabel,
  placementArea,
  searchMatches,
} from './graphModel'

const rec = (id: string, title = '', x = 100, y = 100): GraphNode => ({ type: 'record', id, date: '2025-03-01', time: '09:30', title, x, y })
const goal = (id: string, name = id, progress = 40): GraphNode => ({ type: 'goal', id, name, progress, x: 200, y: 100 })
const topic = (id: string, name = id): GraphNode => ({ type: 'topic', id, name, x: 300, y: 100 })
const edge = (from: string, to: string, confirmed = true): GraphEdge => ({ id: `e_${from}_${to}`, from, to, weight: 1, source: 'user', confirmed })
const graphOf = (nodes: GraphNode[], edges: GraphEdge[]): Graph => ({ version: 'v', nodes, edges, layout: { algorithm: 'simple', timestamp: 't' } })

describe('nodeLabel', () => {
  const thirty = '主'.repeat(30)
  const astral = '😀'.repeat(31) // two UTF-16 units each
  it.each([
    ['a titled record', rec('r1', '写周报'), '写周报'],
    ['an untitled record', rec('r1', ''), '2025-03-01 09:30'],
    ['a goal', goal('g1', '学英语', 35), '学英语 35%'],
    ['a topic of 30 code points', topic('t1', thirty), thirty],
    ['a topic of 31 code points', topic('t1', thirty + '题'), thirty + '…'],
    ['astral characters cut by code point', topic('t1', astral), '😀'.repeat(30) + '…'],
  ])('%s', (_what, node, label) => {
    expect(nodeLabel(node)).toBe(label)
  })
})

describe('goalSubgraph', () => {
  // g1 → t1 ← r1, r2 → t1, r1 → g1; t2 → g1 (does not count); r3 on t3 alone
  const full = graphOf(
    [goal('g1'), topic('t1'), topic('t2'), topic('t3'), rec('r1'), rec('r2'), rec('r3'), goal('g2')],
    [edge('g1', 't1'), edge('r1', 't1'), edge('t1', 'r2'), edge('r1', 'g1'), edge('t2', 'g1'), edge('r3', 't3'), edge('g2', 't2')],
  )
  it('keeps the goal, its topics and their records with the edges among them, in graph order', () => {
    const sub = goalSubgraph(full, 'g1')
    expect(sub.nodes.map((n) => n.id)).toEqual(['g1', 't1', 'r1', 'r2'])
    expect(sub.edges.map((e) => e.id)).toEqual(['e_g1_t1', 'e_r1_t1', 'e_t1_r2', 'e_r1_g1'])
    expect(sub.version).toBe('v')
  })
  it('a goal reached only by topic → goal edges stands alone', () => {
    const sub = goalSubgraph(graphOf([goal('g1'), topic('t2'), rec('r1')], [edge('t2', 'g1'), edge('r1', 'g1')]), 'g1')
    expect(sub.nodes.map((n) => n.id)).toEqual(['g1'])
    expect(sub.edges).toEqual([])
  })
  it.each([['unknown id', 'nope'], ['a topic id', 't1']])('%s gives an empty graph', (_what, id) => {
    expect(goalSubgraph(full, id).nodes).toEqual([])
  })
})

describe('elements and communities', () => {
  it('reads community keys as integers, anything else as 0', () => {
    const map = communityMap({ '3': ['a'], x: ['b'], '12': ['c', 'd'] })
    expect(Object.fromEntries(map)).toEqual({ a: 3, b: 0, c: 12, d: 12 })
  })
  it('gives nodes their type, label and community, edges their confirmation, and drops dangling edges', () => {
    const g = graphOf([topic('t1', '主题'), rec('r1', '记录')], [edge('r1', 't1', false), edge('r1', 'gone'), edge('t1', 'r1')])
    const scene = buildScene(g, new Map([['t1', 2]]))
    expect(scene.nodes).toEqual([
      { id: 't1', type: 'topic', label: '主题', x: 300, y: 100, community: 2 },
      { id: 'r1', type: 'record', label: '记录', x: 100, y: 100 },
    ])
    // A dangling edge is not even drawn, so it cannot be selected.
    expect(scene.edges).toEqual([
      { id: 'e_r1_t1', from: 'r1', to: 't1', confirmed: false },
      { id: 'e_t1_r1', from: 't1', to: 'r1', confirmed: true },
    ])
    expect(buildScene(g, new Map(), () => ({ x: 1, y: 2 })).nodes.map((n) => [n.x, n.y])).toEqual([
      [1, 2],
      [1, 2],
    ])
  })
  it('hues wrap by 8', () => {
    expect([0, 8, 9, 7].map(communityHue)).toEqual([0, 0, 35, 330])
  })
  it.each([
    ['all at the origin', [rec('a', '', 0, 0), rec('b', '', 0, 0)], false],
    ['one node at the origin', [rec('a', '', 0, 0)], false],
    ['spread out', [rec('a', '', 0, 0), rec('b', '', 50, 0)], true],
    ['one placed node', [rec('a', '', 30, 40)], true],
    ['a missing coordinate', [rec('a', '', NaN, 0), rec('b', '', 50, 0)], false],
    ['no nodes', [], false],
  ])('stored positions: %s', (_what, nodes, expected) => {
    expect(hasStoredPositions(nodes)).toBe(expected)
  })
})

describe('drops', () => {
  it.each([
    ['a click without movement', { x: 10, y: 10 }, { x: 10, y: 10 }, null],
    ['a release without a grab', null, { x: 10, y: 10 }, null],
    ['a drop outside the area', { x: 100, y: 100 }, { x: -50, y: 900 }, { x: 20, y: 500 }],
    ['a drop inside the area', { x: 100, y: 100 }, { x: 300.5, y: 120 }, { x: 300.5, y: 120 }],
    ['a drop past the far corner', { x: 100, y: 100 }, { x: 800, y: 10 }, { x: 740, y: 20 }],
  ])('%s', (_what, grabbed, released, sent) => {
    expect(dropToSend(grabbed, released)).toEqual(sent)
  })
  it('clamps to the area grown with the graph', () => {
    const area = placementArea(2200)
    expect(area.maxX / area.maxY).toBeCloseTo(740 / 500, 1)
    expect((area.maxX - 20) * (area.maxY - 20)).toBeGreaterThan(2200 * 90 * 90)
    expect(dropToSend({ x: 0, y: 0 }, { x: 3000, y: 2000 }, area)).toEqual({ x: 3000, y: 2000 })
    expect(dropToSend({ x: 0, y: 0 }, { x: 1e6, y: -5 }, area)).toEqual({ x: area.maxX, y: 20 })
    expect(placementArea(39)).toEqual({ minX: 20, maxX: 740, minY: 20, maxY: 500 })
  })
})

describe('topic focus and search', () => {
  const g = graphOf([topic('t1', 'A'), rec('r1', 'AB 项目'), rec('r2', 'lab'), goal('g1', 'x')], [edge('r1', 't1'), edge('t1', 'g1')])
  it.each([
    ['none chosen', '', null],
    ['a topic with its neighbours', 'A', ['r2']],
    ['a topic not shown', 'B', ['t1', 'r1', 'r2', 'g1']],
  ])('%s', (_what, name, faded) => {
    const got = fadedIds(g, name)
    expect(got === null ? null : [...got]).toEqual(faded)
  })
  it('matches labels case-insensitively on the trimmed text', () => {
    const labels = g.nodes.map((n) => ({ id: n.id, label: nodeLabel(n) }))
    expect(searchMatches(labels, ' ab ')).toEqual(['r1', 'r2'])
    expect(searchMatches(labels, '   ')).toEqual([])
  })
})

describe('texts', () => {
  it.each([
    [0.1204, '0.12'],
    [0.1, '0.1'],
    [0.0005, '0.001'],
    [2, '2'],
  ])('PageRank %s shows as %s', (score, text) => {
    expect(formatScore(score)).toBe(text)
  })
  it.each([
    [{ newTopicIds: ['a', 'b'], newEdgeIds: ['1', '2', '3'], failedChunks: 1 }, '已抽取 2 个主题、3 条关联（待确认），1 块失败'],
    [{ newTopicIds: [], newEdgeIds: ['1'], failedChunks: 0 }, '已抽取 0 个主题、1 条关联（待确认）'],
  ])('extraction toast %#', (outcome, text) => {
    expect(extractionToast(outcome)).toBe(text)
  })
  it('lists communities by number', () => {
    expect(communityRows({ '10': ['a'], '2': ['b', 'c'], x: [] })).toEqual([
      { n: 0, count: 0 },
      { n: 2, count: 2 },
      { n: 10, count: 1 },
    ])
  })
})

describe('goal focus arrangement', () => {
  // The goal is the root: it sits alone on the top row with its topics below it
  // and their records below them, whatever characters its id holds.
  it.each([['g_目标甲'], ['g_🚀上线'], ['g_a"b\\c'], ["g_it's"], ['g_plain']])('roots the tree at %s', (goalId) => {
    const g = graphOf(
      [goal(goalId), topic('t_1'), topic('t_2'), rec('r_1'), rec('r_2'), rec('r_3')],
      [edge(goalId, 't_1'), edge(goalId, 't_2'), edge('t_1', 'r_1'), edge('r_2', 't_2'), edge('r_3', 't_1'), edge('r_1', goalId)],
    )
    const at = goalTree(goalSubgraph(g, goalId), goalId)
    const y = (id: string) => at.get(id)!.y
    const x = (id: string) => at.get(id)!.x
    expect(y('t_1')).toBe(y('t_2'))
    expect(y(goalId)).toBeLessThan(y('t_1'))
    for (const r of ['r_1', 'r_2', 'r_3']) expect(y('t_1')).toBeLessThan(y(r))
    // Records sit in the order of their topics, and no two nodes share a place.
    expect(x('r_1')).toBeLessThan(x('r_2'))
    expect(x('r_3')).toBeLessThan(x('r_2'))
    expect(new Set([...at.values()].map((p) => `${p.x},${p.y}`)).size).toBe(6)
  })
  it('wraps a goal with many records into rows under its topics', () => {
    const records = Array.from({ length: 300 }, (_, i) => rec(`r${i}`))
    const g = graphOf([goal('g'), topic('t'), ...records], [edge('g', 't'), ...records.map((r) => edge(r.id, 't'))])
    const at = goalTree(g, 'g')
    const xs = [...at.values()].map((p) => p.x)
    const ys = [...at.values()].map((p) => p.y)
    const width = Math.max(...xs) - Math.min(...xs)
    const height = Math.max(...ys) - Math.min(...ys)
    expect(width / height).toBeLessThan(4)
    expect(height / width).toBeLessThan(4)
    expect(at.get('t')!.y).toBeLessThan(Math.min(...records.map((r) => at.get(r.id)!.y)))
  })
})
