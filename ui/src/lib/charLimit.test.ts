import { describe, expect, it } from 'vitest'
import { clipChars, clipUnits } from './charLimit'

describe('clipChars', () => {
  it.each([
    ['plain text under the limit', 'abc', 5, 'abc'],
    ['cut at the limit', 'abcdef', 3, 'abc'],
    ['emoji count once each', '😀'.repeat(40), 30, '😀'.repeat(30)],
    ['20 emoji fit into 30', '😀'.repeat(20), 30, '😀'.repeat(20)],
    ['Chinese characters', '目标甲乙丙', 3, '目标甲'],
    ['never half a surrogate pair', 'a😀b', 2, 'a😀'],
    ['zero keeps nothing', 'abc', 0, ''],
  ])('%s', (_, text, max, expected) => expect(clipChars(text, max)).toBe(expected))
})

describe('clipUnits', () => {
  it.each([
    ['under the limit', 'abc', 30, 'abc'],
    ['cut at the limit', 'a'.repeat(40), 30, 'a'.repeat(30)],
    ['an emoji across the cut is left out whole', 'a'.repeat(29) + '😀b', 30, 'a'.repeat(29)],
    ['an emoji ending at the cut is kept', 'a'.repeat(28) + '😀b', 30, 'a'.repeat(28) + '😀'],
  ])('%s', (_, text, max, expected) => {
    const cut = clipUnits(text, max)
    expect(cut).toBe(expected)
    // What JSON.stringify writes of it is read back whole by any strict reader.
    expect(JSON.stringify(cut)).not.toMatch(/\\ud[89ab]/i)
  })
})
