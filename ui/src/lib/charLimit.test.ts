import { describe, expect, it } from 'vitest'
import { clipChars } from './charLimit'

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
