import { describe, expect, it } from 'vitest'
import { placeLabels, type LabelRequest, type PlacedLabel, type ScreenNode } from './labelPlacement'

/** Where a placed label lies around its node. */
function side(label: PlacedLabel, n: ScreenNode) {
  if (label.y >= n.y + n.r) return 'below'
  if (label.y + label.h <= n.y - n.r) return 'above'
  return label.x >= n.x + n.r ? 'right' : 'left'
}

const label = (node: number, forced = false, w = 50, h = 14): LabelRequest => ({ node, w, h, forced })
const record = (x: number, y: number): ScreenNode => ({ x, y, r: 18 })
const goal = (x: number, y: number): ScreenNode => ({ x, y, r: 22 })

describe('placeLabels', () => {
  // Node places → where each label goes ("-" for left out).
  it.each<[string, ScreenNode[], LabelRequest[], string[]]>([
    ['a lone node: under it', [record(100, 100)], [label(0)], ['below']],
    // The whole-graph case: a record 25 px above a goal; under the record lies the goal's disc.
    ['a record just above a goal: the record’s label goes above it', [record(100, 100), goal(100, 125)], [label(0), label(1)], ['above', 'below']],
    ['a goal just above a record: the goal’s label goes above it', [goal(100, 100), record(100, 125)], [label(0), label(1)], ['above', 'below']],
    ['discs above and below: to the right', [record(100, 100), record(100, 130), record(100, 70)], [label(0)], ['right']],
    ['discs all around: left out', [record(100, 100), record(100, 130), record(100, 70), record(150, 100), record(50, 100)], [label(0)], ['-']],
    ['a forced label boxed in is still drawn', [record(100, 100), record(100, 130), record(100, 70), record(150, 100), record(50, 100)], [label(0, true)], ['below']],
    // Side by side, 60 px apart, labels 80 px wide: the second cannot go under its node too.
    ['two wide labels side by side: the second moves up', [record(100, 100), record(160, 100)], [label(0, false, 80), label(1, false, 80)], ['below', 'above']],
    ['a label never covers a forced one placed first', [record(100, 100), record(160, 100)], [label(1, true, 80), label(0, false, 80)], ['below', 'above']],
  ])('%s', (_what, nodes, requests, expected) => {
    const placed = placeLabels(nodes, requests)
    const got = requests.map((r) => {
      const p = placed.find((l) => l.node === r.node)
      return p ? side(p, nodes[r.node]) : '-'
    })
    expect(got).toEqual(expected)
  })

  it('no unforced label covers a disc or another label', () => {
    // A dense patch: 60 nodes on a 25 px grid, labels of varying width.
    const nodes: ScreenNode[] = Array.from({ length: 60 }, (_, i) => record((i % 10) * 25 + (i % 3) * 7, Math.floor(i / 10) * 25))
    const placed = placeLabels(
      nodes,
      nodes.map((_, i) => label(i, false, 30 + (i % 4) * 15)),
    )
    expect(placed.length).toBeGreaterThan(0)
    const hit = (a: { x: number; y: number; w: number; h: number }, b: { x: number; y: number; w: number; h: number }) =>
      a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h
    for (const p of placed) {
      for (const [i, n] of nodes.entries()) if (i !== p.node) expect(hit(p, { x: n.x - n.r, y: n.y - n.r, w: 2 * n.r, h: 2 * n.r })).toBe(false)
      for (const q of placed) if (q !== p) expect(hit(p, q)).toBe(false)
    }
  })
})
