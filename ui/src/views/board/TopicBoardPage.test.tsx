import { act, fireEvent, render, screen, waitFor } from '@/test/render'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { BoardRecord, TopicBoardData } from '@/lib/commands'
import { notify } from '@/lib/notify'
import { ConfirmHost } from '@/test/confirm'
import { layOutWindow } from '@/test/windowLayout'
import { fromRejection, mockCore, type Handler } from '@/test/mockCore'
import { captureToasts } from '@/test/toasts'
import { useNavStore } from '@/stores/navStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import SettingsPage from '@/views/settings/SettingsPage'
import TopicBoardPage from './TopicBoardPage'

const ROOT = '/w'

const rec = (id: string, date: string, title = `title ${id}`): BoardRecord => ({
  nodeId: id,
  filename: `${date}-${id}.md`,
  date,
  time: '10:00',
  title,
  content: '',
  goal: '',
})

// r1 sits in topics A and B; r2 in A; r3..r5 are unclassified.
function boardFixture(): TopicBoardData {
  const r1 = rec('r1', '2026-03-01')
  return {
    topics: [
      { nodeId: 't_A', name: 'A', records: [r1, rec('r2', '2026-03-02')] },
      { nodeId: 't_B', name: 'B', records: [r1] },
      { nodeId: 't_E', name: 'E', records: [] },
    ],
    unclassified: [rec('r3', '2026-03-05'), rec('r4', '2026-02-10'), rec('r5', '2026-01-01')],
  }
}

const graph = {
  version: '1',
  nodes: [
    { id: 'r1', type: 'record' },
    { id: 'r2', type: 'record' },
    { id: 't_A', type: 'topic' },
    { id: 't_B', type: 'topic' },
    { id: 'g_x', type: 'goal' },
  ],
  edges: [
    { id: 'eA1', from: 't_A', to: 'r1' },
    { id: 'eB1', from: 'r1', to: 't_B' },
    { id: 'eA2', from: 'r2', to: 't_A' },
    { id: 'eG1', from: 'r1', to: 'g_x' },
  ],
  layout: { algorithm: 'simple', timestamp: '' },
}

let board: TopicBoardData

function setup(extra: Record<string, Handler> = {}) {
  return mockCore({
    get_topic_board: () => board,
    list_monthly_summaries: () => [],
    read_ai_behavior: () => ({ enableRecommend: false, enableOrganize: false }),
    get_graph: () => graph,
    update_edge: () => graph,
    delete_edge: () => graph,
    ...extra,
  })
}

// The walks below press a key a few dozen times, each drawing the board again; on a
// loaded machine (3 cores at load 30) that takes minutes, which only a hang may exceed.
const KEY_WALK_TIMEOUT = 300_000

const card = (id: string) => document.querySelector<HTMLElement>(`[data-card="${id}"]`)!
const zone = (id: string) => document.querySelector(`[data-drop-zone="${id}"]`)

function drag(el: HTMLElement, dx: number, over: Element | null) {
  const boardEl = document.querySelector('[data-topic-board]')!
  fireEvent.pointerDown(el, { clientX: 100, clientY: 100, pointerId: 1 })
  document.elementFromPoint = vi.fn(() => over)
  fireEvent.pointerMove(boardEl, { clientX: 100 + dx, clientY: 100, pointerId: 1 })
  fireEvent.pointerUp(boardEl, { clientX: 100 + dx, clientY: 100, pointerId: 1 })
  fireEvent.click(el)
}

beforeEach(() => {
  board = boardFixture()
  useWorkspaceStore.setState({ root: ROOT, dataVersion: 0 })
  useNavStore.setState({ activePage: 'board', pageParams: {} })
})
afterEach(() => {
  vi.restoreAllMocks()
  Reflect.deleteProperty(document, 'elementFromPoint')
})

async function renderPage() {
  render(
    <>
      <TopicBoardPage />
      <ConfirmHost />
    </>,
  )
  await screen.findByText('共 6 条记录 · 3 个主题')
}

describe('TopicBoardPage drags', () => {
  it('a 4 px release opens the record; a 5 px drag to the topic links it and swallows the click', async () => {
    const core = setup()
    await renderPage()
    drag(card('r3'), 4, zone('t_A'))
    expect(useNavStore.getState()).toMatchObject({ activePage: 'record', pageParams: { editFilename: '2026-03-05-r3.md' } })
    expect(core.callsOf('update_edge')).toEqual([])

    act(() => useNavStore.setState({ activePage: 'board' }))
    drag(card('r3'), 5, zone('t_A'))
    await waitFor(() =>
      expect(core.callsOf('update_edge')).toEqual([
        { root: ROOT, edge: { id: 'e_r3_t_A', from: 'r3', to: 't_A', weight: 1, source: 'user', confirmed: true } },
      ]),
    )
    expect(useNavStore.getState().activePage).toBe('board')
  })

  it('dragging a record of A and B to 未分类 deletes only the edge to A', async () => {
    const core = setup()
    await renderPage()
    drag(card('r1'), 20, zone('__unclassified__'))
    await waitFor(() => expect(core.callsOf('delete_edge')).toEqual([{ root: ROOT, edgeId: 'eA1' }]))
    expect(useWorkspaceStore.getState().dataVersion).toBe(1)
  })

  it('in batch mode a selected card carries every selected record, an unselected one moves alone', async () => {
    const core = setup()
    await renderPage()
    fireEvent.keyDown(window, { key: 'm' })
    // Only the newest month starts open.
    expect(document.querySelector('[data-card="r4"]')).toBeNull()
    fireEvent.click(screen.getByText('2026-02 (1)'))
    fireEvent.click(screen.getByText('2026-01 (1)'))
    for (const id of ['r4', 'r3']) fireEvent.click(card(id).querySelector('[aria-label="选择此记录"]')!)
    expect(screen.getByText('已选 2 条')).toBeInTheDocument()
    // Hide r4 behind a search; it still moves with the selection.
    fireEvent.change(screen.getByPlaceholderText('搜索记录（标题 / 日期）…'), { target: { value: 'title r3' } })
    drag(card('r3'), 30, zone('t_A'))
    await waitFor(() => expect(core.callsOf('update_edge').map((a) => (a.edge as { id: string }).id)).toEqual(['e_r4_t_A', 'e_r3_t_A']))
    fireEvent.change(screen.getByPlaceholderText('搜索记录（标题 / 日期）…'), { target: { value: '' } })
    drag(card('r5'), 30, zone('t_A'))
    await waitFor(() => expect(core.callsOf('update_edge')).toHaveLength(3))
    expect((core.callsOf('update_edge')[2].edge as { id: string }).id).toBe('e_r5_t_A')
  })
})

describe('TopicBoardPage handlers', () => {
  it('link-many stops at the first failure, reports it and still refetches', async () => {
    let n = 0
    const core = setup({
      update_edge: () => {
        if (++n === 2) throw '写入 graph.json 失败: disk'
        return graph
      },
    })
    const error = vi.spyOn(notify, 'error')
    await renderPage()
    fireEvent.keyDown(window, { key: 'M' })
    fireEvent.click(screen.getByText('2026-02 (1)'))
    fireEvent.click(screen.getByText('2026-01 (1)'))
    for (const id of ['r3', 'r4', 'r5']) fireEvent.click(card(id).querySelector('[aria-label="选择此记录"]')!)
    fireEvent.click(screen.getByRole('button', { name: '分配到主题 ▼' }))
    fireEvent.click(screen.getAllByRole('button', { name: /^B/ }).at(-1)!)
    await waitFor(() => expect(error).toHaveBeenCalledWith('批量关联失败: 写入 graph.json 失败: disk', fromRejection()))
    expect(core.callsOf('update_edge')).toHaveLength(2)
    expect(useWorkspaceStore.getState().dataVersion).toBe(1)
  })

  it('batch "移到未分类" removes every topic edge of each selected record', async () => {
    const core = setup()
    const success = vi.spyOn(notify, 'success')
    await renderPage()
    fireEvent.keyDown(window, { key: 'm' })
    fireEvent.click(card('r1').querySelector('[aria-label="选择此记录"]')!)
    fireEvent.click(screen.getByRole('button', { name: '移到未分类' }))
    await waitFor(() => expect(success).toHaveBeenCalledWith('已将 1 条记录移到未分类'))
    expect(core.callsOf('get_graph')).toHaveLength(1)
    expect(core.callsOf('delete_edge')).toEqual([
      { root: ROOT, edgeId: 'eA1' },
      { root: ROOT, edgeId: 'eB1' },
    ])
  })

  it('refuses to delete a topic with records and sends nothing', async () => {
    const core = setup()
    const error = vi.spyOn(notify, 'error')
    await renderPage()
    fireEvent.click(screen.getByRole('button', { name: '删除主题' }))
    expect(error).toHaveBeenCalledWith('主题「A」还有 2 条记录，请先在卡片菜单选「移到未分类」清空后再删除')
    expect(core.names()).not.toContain('delete_topic')
  })

  it('"清理空主题" asks first and deletes the empty topics on confirmation', async () => {
    const core = setup({ delete_empty_topics: () => ({ graph, deleted: ['E'] }) })
    const success = vi.spyOn(notify, 'success')
    await renderPage()
    fireEvent.click(screen.getByRole('button', { name: '清理空主题 1' }))
    await screen.findByText('确定删除 1 个无记录主题？此操作不可撤销。')
    screen.getByText('若这些主题关联了目标，关联将自动解除。')
    fireEvent.click(screen.getByRole('button', { name: '确定' }))
    await waitFor(() => expect(success).toHaveBeenCalledWith('已删除 1 个空主题'))
    expect(core.callsOf('delete_empty_topics')).toEqual([{ root: ROOT, topicNodeIds: ['t_E'] }])
  })

  it('the rename field and the card menu\'s new-topic field hold 30 characters, not 30 UTF-16 units', async () => {
    const core = setup({ rename_topic: () => ({ graph, merged: false, mergedInto: null }) })
    await renderPage()
    const emoji = (n: number) => '🧪'.repeat(n)
    fireEvent.click(screen.getByRole('button', { name: '重命名主题' }))
    const rename = screen.getByPlaceholderText('新主题名（≤30 字）')
    fireEvent.change(rename, { target: { value: emoji(40) } })
    expect(rename).toHaveValue(emoji(30))
    fireEvent.change(rename, { target: { value: emoji(20) } })
    fireEvent.keyDown(rename, { key: 'Enter' })
    await waitFor(() => expect(core.callsOf('rename_topic')).toEqual([{ root: ROOT, oldName: 'A', newName: emoji(20) }]))

    const menu = card('r1').querySelector<HTMLElement>('[aria-label="移动到主题"]')!
    fireEvent.pointerDown(menu, { button: 0, ctrlKey: false, pointerType: 'mouse' })
    fireEvent.click(await screen.findByText('新建主题…'))
    const create = await screen.findByPlaceholderText('主题名（≤30 字）')
    fireEvent.change(create, { target: { value: emoji(40) } })
    expect(create).toHaveValue(emoji(30))
  })

  it('a rename that merges names the surviving topic', async () => {
    const core = setup({ rename_topic: () => ({ graph, merged: true, mergedInto: 'B' }) })
    const success = vi.spyOn(notify, 'success')
    await renderPage()
    fireEvent.click(screen.getByRole('button', { name: '重命名主题' }))
    const field = screen.getByPlaceholderText('新主题名（≤30 字）')
    fireEvent.change(field, { target: { value: 'b' } })
    fireEvent.keyDown(field, { key: 'Enter' })
    await waitFor(() => expect(success).toHaveBeenCalledWith('已合并「A」到「B」'))
    expect(core.callsOf('rename_topic')).toEqual([{ root: ROOT, oldName: 'A', newName: 'b' }])
  })

  it('a refused rename shows the toast 重命名失败 and the failure in the panel, which keeps the typed name', async () => {
    setup({ rename_topic: () => Promise.reject('主题已存在') })
    const toasts = captureToasts()
    await renderPage()
    fireEvent.click(screen.getByRole('button', { name: '重命名主题' }))
    const field = screen.getByPlaceholderText('新主题名（≤30 字）')
    fireEvent.change(field, { target: { value: 'B2' } })
    fireEvent.keyDown(field, { key: 'Enter' })
    await screen.findByText('主题已存在')
    expect(screen.getByPlaceholderText('新主题名（≤30 字）')).toHaveValue('B2')
    expect(toasts).toEqual([{ kind: 'error', text: '重命名失败: 主题已存在' }])
  })

  it('"本月" narrows 未分类 to this month while the header total counts every record', async () => {
    setup()
    vi.useFakeTimers({ toFake: ['Date'] })
    vi.setSystemTime(new Date(2026, 2, 20, 12, 0))
    // Radix Select reads these, which jsdom lacks.
    Element.prototype.hasPointerCapture ??= () => false
    Element.prototype.scrollIntoView ??= () => {}
    try {
      await renderPage()
      const header = () => document.querySelector('[data-drop-zone="__unclassified__"] header')
      expect(header()).toHaveTextContent('未分类3')
      fireEvent.keyDown(screen.getByRole('combobox', { name: '时间范围' }), { key: 'Enter' })
      fireEvent.click(await screen.findByRole('option', { name: '本月' }))
      await waitFor(() => expect(header()).toHaveTextContent('未分类1'))
      expect(screen.getByText('共 6 条记录 · 3 个主题')).toBeInTheDocument()
      expect(document.querySelector('[data-card="r3"]')).not.toBeNull()
    } finally {
      vi.useRealTimers()
    }
  })
})

describe('TopicBoardPage keys under menus, dialogs and the settings overlay', () => {
  const inBatch = () => document.querySelector('[aria-label="选择此记录"]') !== null

  it('"m" leaves and re-enters batch mode with the selection kept; 退出批量 and Escape clear it', async () => {
    setup()
    await renderPage()
    const ticked = () => card('r3').querySelector<HTMLInputElement>('[aria-label="选择此记录"]')?.checked
    fireEvent.keyDown(window, { key: 'm' })
    fireEvent.click(card('r3').querySelector('[aria-label="选择此记录"]')!)
    expect(screen.getByText('已选 1 条')).toBeInTheDocument()
    fireEvent.keyDown(window, { key: 'M' })
    expect(inBatch()).toBe(false)
    fireEvent.keyDown(window, { key: 'm' })
    expect(screen.getByText('已选 1 条')).toBeInTheDocument()
    expect(ticked()).toBe(true)

    fireEvent.click(screen.getByRole('button', { name: '退出批量' }))
    expect(inBatch()).toBe(false)
    fireEvent.keyDown(window, { key: 'm' })
    expect(screen.queryByText(/已选 \d+ 条/)).toBeNull()
    expect(ticked()).toBe(false)

    fireEvent.click(card('r3').querySelector('[aria-label="选择此记录"]')!)
    fireEvent.keyDown(window, { key: 'Escape' })
    fireEvent.keyDown(window, { key: 'm' })
    expect(screen.queryByText(/已选 \d+ 条/)).toBeNull()
  })

  it('one Escape leaves batch mode while a card focused with j shows its tooltip', async () => {
    setup()
    await renderPage()
    fireEvent.keyDown(window, { key: 'm' })
    fireEvent.click(card('r3').querySelector('[aria-label="选择此记录"]')!)
    fireEvent.keyDown(document.querySelector('[data-topic-board]')!, { key: 'j' })
    expect(card('r3')).toHaveFocus()
    await screen.findByRole('tooltip')
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' })
    expect(inBatch()).toBe(false)
    expect(screen.queryByText(/已选 \d+ 条/)).toBeNull()
  })

  it('Escape in the card menu\'s new-topic field leaves the field and keeps the menu and the name', async () => {
    setup()
    await renderPage()
    fireEvent.click(card('r3').querySelector('[aria-label="移动到主题"]')!)
    fireEvent.click(await screen.findByRole('menuitem', { name: '新建主题…' }))
    const field = await screen.findByPlaceholderText('主题名（≤30 字）')
    fireEvent.change(field, { target: { value: '新主题' } })
    fireEvent.keyDown(field, { key: 'Escape' })
    await waitFor(() => expect(screen.queryByPlaceholderText('主题名（≤30 字）')).toBeNull())
    expect(screen.getByRole('menu')).toBeInTheDocument()
    expect(screen.getByRole('menuitem', { name: '新建主题…' })).toHaveFocus()
    fireEvent.click(screen.getByRole('menuitem', { name: '新建主题…' }))
    expect(await screen.findByPlaceholderText('主题名（≤30 字）')).toHaveValue('新主题')
  })

  it('while the delete confirmation is open the board keys do nothing and the focus stays in it', async () => {
    const core = setup({ delete_empty_topics: () => ({ graph, deleted: ['E'] }) })
    await renderPage()
    fireEvent.click(screen.getByRole('button', { name: '清理空主题 1' }))
    const dialog = await screen.findByRole('dialog')
    await waitFor(() => expect(dialog.contains(document.activeElement)).toBe(true))
    for (const key of ['m', '/', 'j', 'k']) fireEvent.keyDown(document.activeElement!, { key })
    expect(inBatch()).toBe(false)
    expect(dialog.contains(document.activeElement)).toBe(true)
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' })
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull())
    expect(core.names()).not.toContain('delete_empty_topics')
    // The keys work again once the dialog has gone.
    fireEvent.keyDown(window, { key: 'm' })
    expect(inBatch()).toBe(true)
  })

  it('while the settings overlay is open the board keys do nothing; one Escape closes the overlay only', async () => {
    setup()
    await renderPage()
    fireEvent.keyDown(window, { key: 'm' })
    expect(inBatch()).toBe(true)
    act(() => useNavStore.getState().openSettings())
    const { unmount } = render(<SettingsPage onClose={() => useNavStore.getState().closeSettings()} />)
    fireEvent.keyDown(window, { key: 'm' })
    expect(inBatch()).toBe(true)
    fireEvent.keyDown(document.body, { key: 'Escape' })
    expect(useNavStore.getState().settingsOpen).toBe(false)
    expect(inBatch()).toBe(true)
    unmount()
  })
})

describe('TopicBoardPage with thousands of records in a column', () => {
  const many = (prefix: string) => Array.from({ length: 3000 }, (_, i) => rec(`${prefix}${i}`, '2026-03-01'))
  it.each([
    // The unclassified column: a month's header, then its cards, 56 px + 6 px each until measured.
    { column: '未分类', zoneId: '__unclassified__', list: '[data-unclassified-list]', prefix: 'u', row: 62, fixture: () => ({ topics: [], unclassified: many('u') }) },
    // The selected topic's grid: one card a row in a box of no width, 58 px + 8 px each until measured.
    { column: 'the selected topic', zoneId: 't_A', list: '[data-topic-cards]', prefix: 'a', row: 66, fixture: () => ({ topics: [{ nodeId: 't_A', name: 'A', records: many('a') }], unclassified: [] }) },
  ])('$column draws only the cards in view and follows the scrolling', async ({ zoneId, list, prefix, row, fixture }) => {
    board = fixture()
    setup()
    render(<TopicBoardPage />)
    await screen.findByText(/^共 3000 条记录/)
    const column = zone(zoneId)!
    const view = layOutWindow(column.querySelector<HTMLElement>('[data-zone-scroll]')!, list, 500)
    const drawn = () => [...column.querySelectorAll('[data-card]')].map((el) => el.getAttribute('data-card'))
    expect(drawn().length).toBeLessThan(40)
    expect(document.querySelectorAll('*').length).toBeLessThan(3000)
    view.scrollTo(2000 * row)
    expect(drawn()).toContain(`${prefix}2000`)
    expect(drawn()).not.toContain(`${prefix}1000`)
    expect(drawn().length).toBeLessThan(40)
  })
})

describe('TopicBoardPage with a long unclassified column', () => {
  const ROW = 56 + 6 // a row as counted before it is measured, with the room below it
  const VIEW = 500

  /** Lays out the unclassified column: a view of VIEW px, scrolled to the top. */
  const layout = () => layOutWindow(zone('__unclassified__')!.querySelector<HTMLElement>('[data-zone-scroll]')!, '[data-unclassified-list]', VIEW)
  const drawnCards = () => [...zone('__unclassified__')!.querySelectorAll('[data-card]')].map((el) => el.getAttribute('data-card'))

  it('j walks every card of the open months in order, each scrolled into view; k walks back', async () => {
    const n = 60
    board = {
      ...boardFixture(),
      unclassified: [...Array.from({ length: n }, (_, i) => rec(`u${i}`, '2026-03-01')), rec('old', '2026-02-01')],
    }
    setup()
    render(<TopicBoardPage />)
    await screen.findByText(`2026-03 (${n})`)
    const view = layout()
    const boardEl = document.querySelector<HTMLElement>('[data-topic-board]')!
    const press = (key: string) => fireEvent.keyDown(document.activeElement?.closest('[data-topic-board]') ? document.activeElement : boardEl, { key })
    const seen: string[] = []
    for (let i = 0; i < n; i++) {
      press('j')
      const id = document.activeElement?.getAttribute('data-card') ?? ''
      seen.push(id)
      const top = (i + 1) * ROW // below the month's header
      expect(top).toBeGreaterThanOrEqual(view.scrollTop())
      expect(top + ROW - 6).toBeLessThanOrEqual(view.scrollTop() + VIEW)
      expect(drawnCards().length).toBeLessThan(40)
    }
    expect(seen).toEqual(Array.from({ length: n }, (_, i) => `u${i}`))
    // Past the open month (2026-02 is closed) come the selected topic's cards.
    press('j')
    expect(document.activeElement?.getAttribute('data-card')).toBe('r1')
    press('k')
    expect(document.activeElement?.getAttribute('data-card')).toBe(`u${n - 1}`)
    // From the last card back to the first: wraps round through the topic's cards.
    view.scrollTo(0)
    press('j')
    press('j')
    press('j')
    expect(document.activeElement?.getAttribute('data-card')).toBe('u0')
    expect(view.scrollTop()).toBe(0)
  }, KEY_WALK_TIMEOUT)
})

describe('TopicBoardPage with a long topic', () => {
  const ROW = 58 + 8 // a row of cards as counted before it is measured, with the room below it
  const VIEW = 500

  /** Lays out the middle column: a view of VIEW px, scrolled to the top. */
  const layout = () => layOutWindow(zone('t_A')!.querySelector<HTMLElement>('[data-zone-scroll]')!, '[data-topic-cards]', VIEW)
  const drawnCards = () => [...zone('t_A')!.querySelectorAll('[data-card]')].map((el) => el.getAttribute('data-card'))
  const longTopic = (n: number) => ({
    topics: [{ nodeId: 't_A', name: 'A', records: Array.from({ length: n }, (_, i) => rec(`a${i}`, '2026-03-01')) }],
    unclassified: [],
  })

  it('puts as many cards in a row as the width holds; j and k walk them in order, each row scrolled into view', async () => {
    // 700 px hold four columns of at least 160 px with 8 px between them.
    const width = vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(function (this: HTMLElement) {
      return this.matches('[data-topic-cards]') ? 700 : 0
    })
    const n = 120
    board = longTopic(n)
    setup()
    render(<TopicBoardPage />)
    await screen.findByText(`共 ${n} 条记录 · 1 个主题`)
    const view = layout()
    expect(width).toHaveBeenCalled()
    const firstRow = zone('t_A')!.querySelector('[data-window-key]')!
    expect([...firstRow.querySelectorAll('[data-card]')].map((el) => el.getAttribute('data-card'))).toEqual(['a0', 'a1', 'a2', 'a3'])
    expect(drawnCards().length).toBeLessThan(n)

    const boardEl = document.querySelector<HTMLElement>('[data-topic-board]')!
    const press = (key: string) => fireEvent.keyDown(document.activeElement?.closest('[data-topic-board]') ? document.activeElement : boardEl, { key })
    const focusedCard = () => document.activeElement?.getAttribute('data-card')
    const inView = (i: number) => {
      const top = Math.floor(i / 4) * ROW
      expect(top).toBeGreaterThanOrEqual(view.scrollTop())
      expect(top + ROW - 8).toBeLessThanOrEqual(view.scrollTop() + VIEW)
    }
    // From no focus, k goes to the last card, far below.
    press('k')
    expect(focusedCard()).toBe(`a${n - 1}`)
    inView(n - 1)
    // Back up across row boundaries, in order.
    for (let i = n - 2; i >= n - 9; i--) {
      press('k')
      expect(focusedCard()).toBe(`a${i}`)
      inView(i)
    }
    // j from the last card wraps to the first, which is scrolled back into view.
    press('j')
    press('j')
    press('j')
    press('j')
    press('j')
    press('j')
    press('j')
    press('j')
    press('j')
    expect(focusedCard()).toBe('a0')
    inView(0)
    for (let i = 1; i <= 6; i++) {
      press('j')
      expect(focusedCard()).toBe(`a${i}`)
      inView(i)
    }
    expect(drawnCards().length).toBeLessThan(n)
  }, KEY_WALK_TIMEOUT)
})

describe('TopicBoardPage keyboard in a long column', () => {
  const VIEW = 500
  const many = (prefix: string) => Array.from({ length: 300 }, (_, i) => rec(`${prefix}${i}`, '2026-03-01'))
  it.each([
    // Under the month's header, 56 px + 6 px a card until measured.
    { column: '未分类', zoneId: '__unclassified__', list: '[data-unclassified-list]', prefix: 'u', row: 62, first: 1, fixture: () => ({ topics: [], unclassified: many('u') }) },
    // One card a row in a box of no width, 58 px + 8 px each until measured.
    { column: 'the selected topic', zoneId: 't_A', list: '[data-topic-cards]', prefix: 'a', row: 66, first: 0, fixture: () => ({ topics: [{ nodeId: 't_A', name: 'A', records: many('a') }], unclassified: [] }) },
  ])('$column: a card focused with j and scrolled far out of the view stays focused; j and k go on from it, into view', async (c) => {
    board = c.fixture()
    setup()
    render(<TopicBoardPage />)
    await screen.findByText(/^共 300 条记录/)
    const view = layOutWindow(zone(c.zoneId)!.querySelector<HTMLElement>('[data-zone-scroll]')!, c.list, VIEW)
    const boardEl = document.querySelector<HTMLElement>('[data-topic-board]')!
    const press = (key: string) => fireEvent.keyDown(document.activeElement?.closest('[data-topic-board]') ? document.activeElement : boardEl, { key })
    const focusedCard = () => document.activeElement?.getAttribute('data-card')
    const inView = (i: number) => {
      const top = (c.first + i) * c.row
      expect(top).toBeGreaterThanOrEqual(view.scrollTop())
      expect(top + c.row - 8).toBeLessThanOrEqual(view.scrollTop() + VIEW)
    }
    // Across the window's edge: the view holds about seven cards.
    for (let i = 0; i <= 12; i++) press('j')
    expect(focusedCard()).toBe(`${c.prefix}12`)
    inView(12)
    // The wheel takes the view far away; the focused card stays in the page, focused.
    view.scrollTo(200 * c.row)
    expect(focusedCard()).toBe(`${c.prefix}12`)
    expect(document.activeElement!.isConnected).toBe(true)
    press('j')
    expect(focusedCard()).toBe(`${c.prefix}13`)
    inView(13)
    view.scrollTo(250 * c.row)
    press('k')
    expect(focusedCard()).toBe(`${c.prefix}12`)
    inView(12)
  }, KEY_WALK_TIMEOUT)
})
