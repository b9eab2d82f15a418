import { renderHook, waitFor } from '@/test/render'
import { describe, expect, it } from 'vitest'
import { CARDS_PER_FRAME, FIRST_CARDS, useRevealedCount } from './useRevealedCount'

describe('useRevealedCount', () => {
  it('draws a short list whole at once', () => {
    const { result } = renderHook(() => useRevealedCount(12, 'a'))
    expect(result.current).toBe(12)
  })

  it('draws the first screenful, then grows to the whole list; the same list keeps what it drew, another starts over', async () => {
    const total = FIRST_CARDS + 2 * CARDS_PER_FRAME + 5
    const { result, rerender } = renderHook(({ total, list }) => useRevealedCount(total, list), { initialProps: { total, list: 'a' } })
    expect(result.current).toBe(FIRST_CARDS)
    await waitFor(() => expect(result.current).toBe(total))
    // New data for the same list (one card fewer after a move): nothing drawn is taken back.
    rerender({ total: total - 1, list: 'a' })
    expect(result.current).toBe(total - 1)
    rerender({ total, list: 'b' })
    expect(result.current).toBe(FIRST_CARDS)
    await waitFor(() => expect(result.current).toBe(total))
  })
})
