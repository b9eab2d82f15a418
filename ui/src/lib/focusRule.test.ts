// The frame's focus rule on plain markup: where the focus goes when the control
// that has it is removed, disabled or closed with its panel.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { handFocus, startFocusRule } from './focusRule'

let stop: () => void
let moves: string[]
const named = (el: Element | null) => (el && el !== document.body ? (el.getAttribute('aria-label') ?? el.textContent ?? el.tagName) : 'body')
const focused = () => named(document.activeElement)
const $ = (selector: string) => document.querySelector<HTMLElement>(selector)!
/** Waits until the rule has looked (it looks a task and a frame after a change). */
const looked = () => new Promise<void>((r) => setTimeout(() => requestAnimationFrame(() => setTimeout(r, 0)), 0))

beforeEach(() => {
  moves = []
  stop = startFocusRule((to) => moves.push(named(to)))
})
afterEach(() => {
  stop()
  document.body.innerHTML = ''
})

const list = `
  <button data-main-action="2">次要</button>
  <button data-main-action>主操作</button>
  <ul data-focus-rows>
    <li data-focus-row><button>甲</button><button aria-label="删甲">x</button></li>
    <li data-focus-row><button>乙</button><button aria-label="删乙">x</button></li>
    <li data-focus-row><button>丙</button><button aria-label="删丙">x</button></li>
  </ul>`

describe('the focus rule', () => {
  it.each([
    ['a removed row hands the focus to the next row, at the same control', '[aria-label="删乙"]', (el: HTMLElement) => el.closest('li')!.remove(), '删丙'],
    ['the last row removed hands it to the row before', '[aria-label="删丙"]', (el: HTMLElement) => el.closest('li')!.remove(), '删乙'],
    ['a control removed from a row that stays hands it to the row', '[aria-label="删甲"]', (el: HTMLElement) => el.remove(), '甲'],
    ['a disabled control outside a list hands it to the main action, lowest rank first', '[data-main-action="2"]', (el: HTMLElement) => el.setAttribute('disabled', ''), '主操作'],
    ['a list emptied hands it to the main action', '[aria-label="删甲"]', (el: HTMLElement) => (el.closest('ul')!.innerHTML = ''), '主操作'],
  ])('%s', async (_case, start, act, expected) => {
    document.body.innerHTML = list
    $(start).focus()
    act($(start))
    await looked()
    expect(focused()).toBe(expected)
  })

  it('a closed panel gives the focus back to what opened it, found again by its key when drawn anew', async () => {
    document.body.innerHTML = `<button data-main-action>主操作</button><span id="slot"><button data-focus-key="new">新目标</button></span>`
    $('[data-focus-key="new"]').focus()
    // The button gives way to its form, whose field takes the focus.
    $('#slot').innerHTML = `<div data-focus-return><input aria-label="名称"></div>`
    $('input').focus()
    await looked()
    $('#slot').innerHTML = `<button data-focus-key="new">新目标</button>`
    await looked()
    expect(focused()).toBe('新目标')
    expect(moves).toEqual(['新目标'])
  })

  it('a closed panel whose opener stays gives the focus back to that very control', async () => {
    document.body.innerHTML = `<button data-main-action>主操作</button><button id="open">重命名</button><div id="panel" data-focus-return><input aria-label="新名"></div>`
    $('#open').focus()
    $('input').focus()
    $('#panel').remove()
    await looked()
    expect(focused()).toBe('重命名')
  })

  it("an action's word wins over the rules, and only once", async () => {
    document.body.innerHTML = list + `<textarea aria-label="正文"></textarea>`
    $('[aria-label="删乙"]').focus()
    handFocus(() => $('textarea'))
    $('[aria-label="删乙"]').closest('li')!.remove()
    await looked()
    expect(focused()).toBe('正文')
    $('[aria-label="删丙"]').focus()
    $('[aria-label="删丙"]').closest('li')!.remove()
    await looked()
    expect(focused()).toBe('删甲')
  })

  it('a key pressed after the word drops it', async () => {
    document.body.innerHTML = list + `<textarea aria-label="正文"></textarea>`
    $('[aria-label="删乙"]').focus()
    handFocus($('textarea'))
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab' }))
    $('[aria-label="删乙"]').closest('li')!.remove()
    await looked()
    expect(focused()).toBe('删丙')
  })

  it('leaves the focus where the user put it: on nothing, with the control still there', async () => {
    document.body.innerHTML = list
    $('[aria-label="删乙"]').focus()
    $('[aria-label="删乙"]').blur()
    $('[aria-label="删甲"]').setAttribute('class', 'changed')
    await looked()
    expect(focused()).toBe('body')
    expect(moves).toEqual([])
  })

  it('hidden parts and inert parts take no focus', async () => {
    document.body.innerHTML = `<div inert><button data-main-action>遮住的</button></div><button data-main-action="1" hidden>藏起的</button><button data-main-action="2">可见的</button><button id="x">临时</button>`
    $('#x').focus()
    $('#x').remove()
    await looked()
    expect(focused()).toBe('可见的')
  })

  it('stops watching when stopped', async () => {
    document.body.innerHTML = list
    stop()
    $('[aria-label="删乙"]').focus()
    $('[aria-label="删乙"]').closest('li')!.remove()
    await looked()
    expect(focused()).toBe('body')
    stop = vi.fn()
  })
})
