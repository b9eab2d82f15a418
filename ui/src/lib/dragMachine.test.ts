import { describe, expect, it } from 'vitest'
import { dragStep, IDLE, type DragInput, type DragState } from './dragMachine'

const down: DragInput<string> = { type: 'down', start: { item: 't1', source: 'A', x: 100, y: 100, pointerId: 1 } }

function run(inputs: DragInput<string>[]) {
  let state: DragState<string> = IDLE
  const effects: string[] = []
  for (const input of inputs) {
    const [next, effect] = dragStep(state, input)
    state = next
    effects.push(effect.kind === 'drop' ? `drop:${effect.zone}` : effect.kind)
  }
  return { state, effects }
}

describe('dragStep', () => {
  it.each([
    ['4 px right then release is a click', [{ type: 'move', x: 104, y: 100 }], 'B', 'click'],
    ['4 px diagonal is a click', [{ type: 'move', x: 96, y: 104 }], 'B', 'click'],
    ['5 px right drops on another zone', [{ type: 'move', x: 105, y: 100 }], 'B', 'drop:B'],
    ['5 px up drops on another zone', [{ type: 'move', x: 100, y: 95 }], 'B', 'drop:B'],
    ['a drag back onto its own zone does nothing', [{ type: 'move', x: 140, y: 100 }], 'A', 'end'],
    ['a drag released over no zone does nothing', [{ type: 'move', x: 140, y: 100 }], null, 'end'],
    ['an empty zone id counts as none', [{ type: 'move', x: 140, y: 100 }], '', 'end'],
    ['moving back within 4 px after crossing stays a drag', [{ type: 'move', x: 110, y: 100 }, { type: 'move', x: 101, y: 100 }], 'B', 'drop:B'],
  ] as [string, DragInput<string>[], string | null, string][])('%s', (_name, moves, zone, last) => {
    const { state, effects } = run([down, ...moves, { type: 'up', zone }])
    expect(effects.at(-1)).toBe(last)
    expect(state.phase).toBe('idle')
  })

  it('activates once, then tracks every further move', () => {
    const { effects } = run([down, { type: 'move', x: 103, y: 100 }, { type: 'move', x: 110, y: 100 }, { type: 'move', x: 120, y: 100 }])
    expect(effects).toEqual(['none', 'none', 'activate', 'track'])
  })

  it('cancel forgets an active drag, and a later release does nothing', () => {
    const { effects, state } = run([down, { type: 'move', x: 120, y: 100 }, { type: 'cancel' }, { type: 'up', zone: 'B' }])
    expect(effects.slice(2)).toEqual(['none', 'none'])
    expect(state.phase).toBe('idle')
  })

  it('moves and releases without a pointer-down do nothing', () => {
    expect(run([{ type: 'move', x: 500, y: 500 }, { type: 'up', zone: 'B' }]).effects).toEqual(['none', 'none'])
  })
})
