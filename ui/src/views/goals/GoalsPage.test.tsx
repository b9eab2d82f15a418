import { act, fireEvent, render, screen, waitFor, within } from '@/test/render'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { GoalBoardData } from '@/lib/commands'
import { notify } from '@/lib/notify'
import { fromRejection, mockCore, testTransport } from '@/test/mockCore'
import { captureToasts } from '@/test/toasts'
import { layOutWindow, pressTab } from '@/test/windowLayout'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import GoalsPage from './GoalsPage'
import { applyTopicsToGoals } from './actions/applyTopicsToGoals'
import { createSuggestedGoal } from './actions/createSuggestedGoal'

// The test's own transport, which mockCore answers.
const T = testTransport

const ROOT = '/w'

const topic = (nodeId: string, name: string, recordCount = 1, weight = 0) => ({ nodeId, name, recordCount, weight })

function boardFixture(): GoalBoardData {
  return {
    goals: [
      { nodeId: 'g_a', name: 'A', progress: 40, topics: [topic('t_x', 'x', 3, 2.6)] },
      { nodeId: 'g_b', name: 'B', progress: 0, topics: [] },
    ],
    unassigned: [topic('t_y', 'y', 2)],
  }
}

let board: GoalBoardData

function setup(extra: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  return mockCore({
    get_goal_board: () => board,
    read_ai_behavior: () => ({ enableRecommend: false, enableOrganize: true }),
    ...extra,
  })
}

/** The element for a selector; throws (so waitFor retries) while it is absent. */
function must<E extends Element = HTMLElement>(selector: string): E {
  const found = document.querySelector<E>(selector)
  if (!found) throw new Error(`no ${selector}`)
  return found
}

const zoneAt = (el: Element | null) => {
  document.elementFromPoint = vi.fn(() => el)
}

/** A pointer gesture on a chip: down at (100,100), a move by dx, release. */
function dragChip(chip: HTMLElement, dx: number, over: Element | null) {
  const boardEl = document.querySelector('[data-goal-board]')!
  fireEvent.pointerDown(chip, { clientX: 100, clientY: 100, pointerId: 1, button: 0 })
  zoneAt(over)
  fireEvent.pointerMove(boardEl, { clientX: 100 + dx, clientY: 100, pointerId: 1 })
  fireEvent.pointerUp(boardEl, { clientX: 100 + dx, clientY: 100, pointerId: 1 })
}

beforeEach(() => {
  board = boardFixture()
  useWorkspaceStore.setState({ root: ROOT, dataVersion: 0 })
})
afterEach(() => {
  vi.restoreAllMocks()
  Reflect.deleteProperty(document, 'elementFromPoint')
})

describe('GoalsPage', () => {
  it('shows the summary, selects the first goal and follows it when it vanishes', async () => {
    setup()
    render(<GoalsPage />)
    await screen.findByText('共 2 个目标 · 1 个待分配主题')
    fireEvent.click(document.querySelector('[data-goal-row="g_b"]')!)
    await screen.findByText('此目标暂无主题。从右侧「待分配」拖入主题，建立归属。')
    board = { ...board, goals: board.goals.filter((g) => g.nodeId !== 'g_b') }
    act(() => useWorkspaceStore.getState().bumpDataVersion())
    await waitFor(() => expect(document.querySelector('[data-drop-zone="g_a"]')).not.toBeNull())
  })

  it('shows the co-occurrence badge rounded, and none for weight 0', async () => {
    setup()
    render(<GoalsPage />)
    const chip = await waitFor(() => must('[data-topic-chip="t_x"]'))
    expect(within(chip).getByTitle('与该目标共现 3 条记录')).toHaveTextContent('共3')
    expect(document.querySelector('[data-topic-chip="t_y"]')!.textContent).not.toContain('共')
  })

  it('links a topic dragged 5 px onto the goal, and a 4 px move or a drop on its own column sends nothing', async () => {
    const core = setup({ link_topic_to_goal: () => null, unlink_topic_from_goal: () => null })
    const success = vi.spyOn(notify, 'success')
    render(<GoalsPage />)
    const chip = await waitFor(() => must('[data-topic-chip="t_y"]'))
    const goalZone = document.querySelector('[data-drop-zone="g_a"]')
    const pool = document.querySelector('[data-drop-zone="__unassigned__"]')

    dragChip(chip, 4, goalZone)
    dragChip(chip, 30, pool)
    expect(core.callsOf('link_topic_to_goal')).toEqual([])
    expect(core.callsOf('unlink_topic_from_goal')).toEqual([])

    dragChip(chip, 5, goalZone)
    await waitFor(() => expect(core.callsOf('link_topic_to_goal')).toEqual([{ root: ROOT, topicNodeId: 't_y', goalName: 'A' }]))
    await waitFor(() => expect(success).toHaveBeenCalledWith('已将主题归入目标「A」'))
    expect(useWorkspaceStore.getState().dataVersion).toBe(1)

    dragChip(must('[data-topic-chip="t_x"]'), 10, pool)
    await waitFor(() => expect(core.callsOf('unlink_topic_from_goal')).toEqual([{ root: ROOT, topicNodeId: 't_x' }]))
  })

  it('shows the no-drop banner while no goal is selected and drops nothing there', async () => {
    board = { goals: [], unassigned: [topic('t_y', 'y')] }
    const core = setup()
    render(<GoalsPage />)
    const chip = await waitFor(() => must('[data-topic-chip="t_y"]'))
    const middle = document.querySelector('[data-drop-zone=""]')
    expect(middle).not.toBeNull()
    fireEvent.pointerDown(chip, { clientX: 100, clientY: 100, pointerId: 1 })
    zoneAt(middle)
    fireEvent.pointerMove(document.querySelector('[data-goal-board]')!, { clientX: 140, clientY: 100, pointerId: 1 })
    expect(screen.getByText('此处不可放置——只能放到「选中目标」或「待分配」。')).toBeInTheDocument()
    fireEvent.pointerUp(document.querySelector('[data-goal-board]')!, { clientX: 140, clientY: 100, pointerId: 1 })
    expect(core.names().filter((n) => n.includes('link'))).toEqual([])
  })

  it('creates a goal from the form and closes the form even when creation fails', async () => {
    const core = setup({
      create_goal: ({ name }) => {
        if (name === 'bad') throw '非法目标名: bad'
        return null
      },
    })
    const error = vi.spyOn(notify, 'error')
    render(<GoalsPage />)
    await screen.findByText('共 2 个目标 · 1 个待分配主题')
    const create = async (name: string) => {
      fireEvent.click(screen.getByRole('button', { name: '新目标' }))
      fireEvent.change(screen.getByPlaceholderText('目标名（≤30 字）'), { target: { value: `  ${name} ` } })
      fireEvent.keyDown(screen.getByPlaceholderText('目标名（≤30 字）'), { key: 'Enter' })
      await waitFor(() => expect(screen.queryByPlaceholderText('目标名（≤30 字）')).toBeNull())
    }
    await create('Thesis')
    await create('bad')
    expect(core.callsOf('create_goal')).toEqual([
      { root: ROOT, name: 'Thesis' },
      { root: ROOT, name: 'bad' },
    ])
    expect(error).toHaveBeenCalledWith('创建失败: 非法目标名: bad', fromRejection())
  })

  it('the new-goal and rename fields hold 30 characters, not 30 UTF-16 units', async () => {
    const core = setup({ create_goal: () => null, rename_goal: () => null })
    render(<GoalsPage />)
    await screen.findByText('共 2 个目标 · 1 个待分配主题')
    const emoji = (n: number) => '🎯'.repeat(n)
    fireEvent.click(screen.getByRole('button', { name: '新目标' }))
    const create = screen.getByPlaceholderText('目标名（≤30 字）')
    fireEvent.change(create, { target: { value: emoji(40) } })
    expect(create).toHaveValue(emoji(30))
    fireEvent.change(create, { target: { value: emoji(20) } })
    expect(create).toHaveValue(emoji(20))
    fireEvent.keyDown(create, { key: 'Enter' })
    await waitFor(() => expect(core.callsOf('create_goal')).toEqual([{ root: ROOT, name: emoji(20) }]))

    fireEvent.click(await screen.findByRole('button', { name: '重命名目标' }))
    const rename = screen.getByPlaceholderText('新目标名（≤30 字）')
    fireEvent.change(rename, { target: { value: emoji(31) } })
    expect(rename).toHaveValue(emoji(30))
  })

  it('rename panel: unchanged closes silently, empty explains, a failure is a toast and stays in the panel', async () => {
    const core = setup({ rename_goal: () => Promise.reject('目标已存在') })
    const toasts = captureToasts()
    render(<GoalsPage />)
    const open = async () => {
      fireEvent.click(await screen.findByRole('button', { name: '重命名目标' }))
      return screen.getByPlaceholderText('新目标名（≤30 字）')
    }
    let field = await open()
    fireEvent.change(field, { target: { value: ' A ' } })
    fireEvent.keyDown(field, { key: 'Enter' })
    await waitFor(() => expect(screen.queryByPlaceholderText('新目标名（≤30 字）')).toBeNull())

    field = await open()
    fireEvent.change(field, { target: { value: '   ' } })
    fireEvent.keyDown(field, { key: 'Enter' })
    expect(screen.getByText('新名称不能为空。')).toBeInTheDocument()

    fireEvent.change(field, { target: { value: 'A2' } })
    fireEvent.keyDown(field, { key: 'Enter' })
    await screen.findByText('目标已存在')
    expect(screen.getByPlaceholderText('新目标名（≤30 字）')).toHaveValue('A2')
    // The toast says what failed; the panel keeps the failure beside the typed name.
    expect(toasts).toEqual([{ kind: 'error', text: '重命名失败: 目标已存在' }])
    expect(core.callsOf('rename_goal')).toEqual([{ root: ROOT, oldName: 'A', newName: 'A2' }])
  })

  it('sends progress once per gesture, with the value at release', async () => {
    const core = setup({ update_goal_progress: () => null })
    render(<GoalsPage />)
    const slider = await screen.findByRole('slider', { name: '进度' })
    for (const v of ['45', '50', '55']) fireEvent.change(slider, { target: { value: v } })
    expect(core.callsOf('update_goal_progress')).toEqual([])
    fireEvent.pointerUp(slider)
    fireEvent.keyUp(slider, { key: 'ArrowRight' })
    await waitFor(() => expect(core.callsOf('update_goal_progress')).toEqual([{ root: ROOT, name: 'A', progress: 55 }]))
  })
})

describe('GoalsPage with thousands of topics in a column', () => {
  const many = (prefix: string) => Array.from({ length: 3000 }, (_, i) => topic(`${prefix}${i}`, `主题 ${i}`))
  it.each([
    {
      column: '待分配',
      zoneId: '__unassigned__',
      list: '[data-unassigned-list]',
      prefix: 't_',
      fixture: (): GoalBoardData => ({ ...boardFixture(), unassigned: many('t_') }),
      // A chip from far down dragged onto the selected goal is linked to it.
      dropOn: '[data-drop-zone="g_a"]',
      sent: (core: ReturnType<typeof setup>) => core.callsOf('link_topic_to_goal'),
      expected: [{ root: ROOT, topicNodeId: 't_2500', goalName: 'A' }],
    },
    {
      column: 'the selected goal',
      zoneId: 'g_a',
      list: '[data-goal-topics]',
      prefix: 'g',
      fixture: (): GoalBoardData => ({ ...boardFixture(), goals: boardFixture().goals.map((g, i) => (i === 0 ? { ...g, topics: many('g') } : g)) }),
      // A chip from far down dragged onto 待分配 leaves its goal.
      dropOn: '[data-drop-zone="__unassigned__"]',
      sent: (core: ReturnType<typeof setup>) => core.callsOf('unlink_topic_from_goal'),
      expected: [{ root: ROOT, topicNodeId: 'g2500' }],
    },
  ])('$column draws only the chips in view, follows the scrolling, and a chip from far down still drags', async (c) => {
    board = c.fixture()
    const core = setup({ link_topic_to_goal: () => null, unlink_topic_from_goal: () => null })
    render(<GoalsPage />)
    await screen.findByText(/^共 2 个目标/)
    const column = must(`[data-drop-zone="${c.zoneId}"]`)
    const view = layOutWindow(column.querySelector<HTMLElement>('[data-zone-scroll]')!, c.list, 500)
    const chips = () => [...column.querySelectorAll('[data-topic-chip]')].map((el) => el.getAttribute('data-topic-chip'))
    expect(chips().length).toBeLessThan(50)
    expect(document.querySelectorAll('*').length).toBeLessThan(3000)

    view.scrollTo(2500 * (34 + 6))
    expect(chips()).toContain(`${c.prefix}2500`)
    expect(chips()).not.toContain(`${c.prefix}1000`)
    expect(chips().length).toBeLessThan(50)
    dragChip(must(`[data-topic-chip="${c.prefix}2500"]`), 20, document.querySelector(c.dropOn))
    await waitFor(() => expect(c.sent(core)).toEqual(c.expected))
  })
})

describe('GoalsPage keyboard in a long column', () => {
  const ROW = 34 + 6 // a chip as counted before it is measured, with the room below it
  const VIEW = 500
  const many = (prefix: string) => Array.from({ length: 300 }, (_, i) => topic(`${prefix}${i}`, `主题 ${i}`))
  it.each([
    { column: '待分配', zoneId: '__unassigned__', list: '[data-unassigned-list]', prefix: 't_', fixture: (): GoalBoardData => ({ ...boardFixture(), unassigned: many('t_') }) },
    {
      column: 'the selected goal',
      zoneId: 'g_a',
      list: '[data-goal-topics]',
      prefix: 'g',
      fixture: (): GoalBoardData => ({ ...boardFixture(), goals: boardFixture().goals.map((g, i) => (i === 0 ? { ...g, topics: many('g') } : g)) }),
    },
  ])('$column: a focused chip scrolled far out of the view stays focused; Tab goes on from it, into view', async (c) => {
    board = c.fixture()
    setup()
    render(<GoalsPage />)
    await screen.findByText(/^共 2 个目标/)
    const column = must(`[data-drop-zone="${c.zoneId}"]`)
    const view = layOutWindow(column.querySelector<HTMLElement>('[data-zone-scroll]')!, c.list, VIEW)
    const focusedChip = () => document.activeElement?.getAttribute('data-topic-chip')
    const inView = (i: number) => {
      expect(i * ROW).toBeGreaterThanOrEqual(view.scrollTop())
      expect(i * ROW + ROW - 6).toBeLessThanOrEqual(view.scrollTop() + VIEW)
    }
    act(() => must(`[data-topic-chip="${c.prefix}0"]`).focus())
    // Across the window's edge: the view holds about twelve chips.
    for (let i = 1; i <= 15; i++) {
      pressTab()
      expect(focusedChip()).toBe(`${c.prefix}${i}`)
      inView(i)
    }
    view.scrollTo(200 * ROW)
    expect(focusedChip()).toBe(`${c.prefix}15`)
    expect(document.activeElement!.isConnected).toBe(true)
    pressTab()
    expect(focusedChip()).toBe(`${c.prefix}16`)
    inView(16)
    pressTab(true)
    expect(focusedChip()).toBe(`${c.prefix}15`)
    inView(15)
  })
})

describe('goal suggestions', () => {
  it('creates the goal, links only the suggested topics on the board, and says how many', async () => {
    const core = mockCore({
      create_goal: () => null,
      link_topic_to_goal: ({ topicNodeId }) => {
        if (topicNodeId === 't_x') throw 'boom'
        return null
      },
    })
    const success = vi.spyOn(notify, 'success')
    const done = await createSuggestedGoal(T, ROOT, { name: 'N', reason: '', suggestedTopics: ['y', 'x', 'missing'] }, boardFixture())
    expect(done).toBe(true)
    expect(core.calls).toEqual([
      { cmd: 'create_goal', args: { root: ROOT, name: 'N' } },
      { cmd: 'link_topic_to_goal', args: { root: ROOT, topicNodeId: 't_y', goalName: 'N' } },
      { cmd: 'link_topic_to_goal', args: { root: ROOT, topicNodeId: 't_x', goalName: 'N' } },
    ])
    expect(success).toHaveBeenLastCalledWith('已创建目标「N」并关联 1 个主题')

    await createSuggestedGoal(T, ROOT, { name: 'M', reason: '', suggestedTopics: ['nowhere'] }, boardFixture())
    expect(success).toHaveBeenLastCalledWith('已创建目标「M」')
  })

  it('applies ticked topic-to-goal rows with a goal, goes on after a failure and skips empty goals', async () => {
    const core = mockCore({
      link_topic_to_goal: ({ goalName }) => {
        if (goalName === 'Bad') throw 'nope'
        return null
      },
    })
    const error = vi.spyOn(notify, 'error')
    const success = vi.spyOn(notify, 'success')
    const before = useWorkspaceStore.getState().dataVersion
    await applyTopicsToGoals(
      T,
      ROOT,
      [
        { topicName: 'y', goalName: 'Bad', confidence: 1, reason: '' },
        { topicName: 'x', goalName: '', confidence: 1, reason: '' },
        { topicName: 'y', goalName: 'New', confidence: 1, reason: '' },
      ],
      boardFixture(),
    )
    expect(core.callsOf('link_topic_to_goal')).toEqual([
      { root: ROOT, topicNodeId: 't_y', goalName: 'Bad' },
      { root: ROOT, topicNodeId: 't_y', goalName: 'New' },
    ])
    expect(error).toHaveBeenCalledWith('归入「Bad」失败: nope', fromRejection())
    expect(success).toHaveBeenCalledWith('已将 1 个主题归入目标')
    expect(useWorkspaceStore.getState().dataVersion).toBe(before + 1)
  })
})
