import { describe, expect, it } from 'vitest'
import { groupByTopic, initialTicks, pickTimes, sortByConfidence, timesForDates, topicIdsByName } from './suggestLogic'

describe('classification suggestions', () => {
  it('sorts by confidence (missing = 0, stable) and pre-ticks a target with confidence ≥ 0.6', () => {
    const list = [
      { id: 'a', goalName: 'G', confidence: 0.59 },
      { id: 'b', goalName: 'G' },
      { id: 'c', goalName: '', confidence: 0.9 },
      { id: 'd', goalName: 'G', confidence: 0.6 },
      { id: 'e', goalName: 'H', confidence: 0 },
    ]
    const sorted = sortByConfidence(list)
    expect(sorted.map((s) => s.id)).toEqual(['c', 'd', 'a', 'b', 'e'])
    expect([...initialTicks(sorted, (s) => s.goalName)]).toEqual([1])
  })

  it('groups ticked records by topic in order of first appearance, skipping rows without one', () => {
    expect(
      groupByTopic([
        { filename: '1.md', topicName: 'B' },
        { filename: '2.md', topicName: '' },
        { filename: '3.md', topicName: 'A' },
        { filename: '4.md', topicName: 'B' },
      ]),
    ).toEqual([
      { topicName: 'B', filenames: ['1.md', '4.md'] },
      { topicName: 'A', filenames: ['3.md'] },
    ])
  })

  it('maps topic names over goal topics, then unassigned ones', () => {
    const map = topicIdsByName({
      goals: [{ topics: [{ nodeId: 'x1', name: 'x' }] }, { topics: [{ nodeId: 'y1', name: 'y' }] }],
      unassigned: [{ nodeId: 'x2', name: 'x' }],
    })
    expect(Object.fromEntries(map)).toEqual({ x: 'x2', y: 'y1' })
  })
})

describe('draft times', () => {
  it.each([
    ['free minutes from now', 3, [], [9, 5], ['09:05', '09:06', '09:07']],
    ['skips taken minutes and wraps at midnight', 3, ['23:59', '00:00'], [23, 59], ['00:01', '00:02', '00:03']],
    ['crosses the hour', 2, ['10:59'], [10, 58], ['10:58', '11:00']],
  ])('%s', (_name, count, taken, [h, m], expected) => {
    expect(pickTimes(count, new Set(taken), h, m)).toEqual(expected)
  })

  it('stops when the day is full instead of looping', () => {
    const all = new Set<string>()
    for (let i = 0; i < 1440; i++) all.add(`${String(Math.floor(i / 60)).padStart(2, '0')}:${String(i % 60).padStart(2, '0')}`)
    expect(pickTimes(1, all, 0, 0)).toEqual([])
  })

  it('each draft avoids the times used on its own date', async () => {
    const taken: Record<string, string[]> = { '2026-03-01': ['10:00'], '2026-03-02': ['10:01'] }
    const asked: string[] = []
    const times = await timesForDates(
      ['2026-03-01', '2026-03-02', '2026-03-01'],
      async (d) => {
        asked.push(d)
        return new Set(taken[d])
      },
      new Date(2026, 2, 2, 10, 0),
    )
    expect(times).toEqual(['10:01', '10:00', '10:02'])
    expect(asked).toEqual(['2026-03-01', '2026-03-02'])
  })
})
