import { describe, expect, it } from 'vitest'
import { reconcileSelection } from '@/lib/selection'
import { weightBadge } from './goalLogic'

describe('goal page rules', () => {
  it.each([
    ['keeps a selection still on the board', 'b', ['a', 'b'], 'b'],
    ['selects the first when the selected one vanished', 'gone', ['a', 'b'], 'a'],
    ['selects the first when none is selected', null, ['a'], 'a'],
    ['selects none on an empty board', 'a', [], null],
  ] as const)('%s', (_n, selected, ids, expected) => {
    expect(reconcileSelection(selected, [...ids])).toBe(expected)
  })

  it.each([
    [2.6, 3],
    [0.4, 0],
    [1, 1],
    [0, null],
    [undefined, null],
    [-1, null],
  ])('weight %s → badge %s', (w, badge) => {
    expect(weightBadge(w)).toBe(badge)
  })
})
