import { act, fireEvent, render, screen, within } from '@/test/render'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mockCore } from '@/test/mockCore'
import { applyProgress, useLlmTaskStore, type LlmProgressEvent } from '@/stores/llmTaskStore'
import { LlmTaskPanel } from './LlmTaskPanel'

let t = 1000
function ev(over: Partial<LlmProgressEvent>): LlmProgressEvent {
  return {
    runId: 'r1',
    parentRunId: null,
    taskId: 'report_monthly',
    feature: 'report',
    phase: 'calling',
    status: 'running',
    message: 'm',
    detail: null,
    progress: null,
    timestamp: t++,
    version: null,
    ...over,
  }
}

beforeEach(() => useLlmTaskStore.getState().reset())
afterEach(() => vi.useRealTimers())

describe('applyEvent', () => {
  it('collapses phases of the same phase and status, keeps detail and progress', () => {
    let tasks = applyProgress([], ev({ message: 'first', progress: [1, 3], detail: 'd1' }))
    tasks = applyProgress(tasks, ev({ message: 'second' }))
    expect(tasks[0].phases.map((p) => p.message)).toEqual(['second'])
    expect(tasks[0]).toMatchObject({ message: 'second', detail: 'd1', progress: { current: 1, total: 3 } })
    tasks = applyProgress(tasks, ev({ status: 'error', message: 'third', detail: 'boom' }))
    expect(tasks[0].phases.map((p) => [p.status, p.message])).toEqual([
      ['running', 'second'],
      ['error', 'third'],
    ])
    expect(tasks[0]).toMatchObject({ status: 'error', detail: 'boom', startedAt: 1000 })
  })

  it('keeps tasks in first-arrival order and applies events in arrival order', () => {
    let tasks = applyProgress([], ev({ runId: 'a', timestamp: 50 }))
    tasks = applyProgress(tasks, ev({ runId: 'b', timestamp: 10 }))
    tasks = applyProgress(tasks, ev({ runId: 'a', timestamp: 5, phase: 'done', status: 'success' }))
    expect(tasks.map((x) => [x.runId, x.status, x.updatedAt])).toEqual([
      ['a', 'success', 5],
      ['b', 'running', 10],
    ])
  })
})

describe('LlmTaskPanel', () => {
  const apply = (e: LlmProgressEvent) => act(() => useLlmTaskStore.getState().applyEvent(e))

  it('renders nothing without tasks, counts running ones, shows the counter only when total > 1', () => {
    const { container } = render(<LlmTaskPanel />)
    expect(container).toBeEmptyDOMElement()
    apply(ev({ runId: 'a', progress: [1, 1] }))
    apply(ev({ runId: 'b', taskId: 'report_yearly', progress: [2, 5] }))
    apply(ev({ runId: 'c', taskId: 'mystery_task', status: 'error', phase: 'parsing' }))
    const panel = screen.getByRole('status', { name: 'LLM 任务进度' })
    expect(within(panel).getByText('2 个任务进行中')).toBeInTheDocument()
    expect(within(panel).getByText('月报').parentElement!.textContent).toBe('月报')
    expect(within(panel).getByText('年报').parentElement!.textContent).toBe('年报 · 2/5')
    expect(within(panel).getByText('mystery_task')).toBeInTheDocument()
    expect(within(panel).getAllByRole('img').map((i) => i.getAttribute('aria-label'))).toEqual(['1 个任务失败', '进行中', '进行中', '失败'])
  })

  it('folded, its header still tells that runs failed; the fold control says what it does', () => {
    render(<LlmTaskPanel />)
    apply(ev({ runId: 'a', status: 'error' }))
    apply(ev({ runId: 'b', status: 'error' }))
    apply(ev({ runId: 'c' }))
    const panel = screen.getByRole('status', { name: 'LLM 任务进度' })
    const fold = within(panel).getByRole('button', { name: '折叠' })
    expect(fold).toHaveAttribute('aria-expanded', 'true')
    fireEvent.click(fold)
    expect(panel.querySelector('[data-run-id]')).toBeNull()
    expect(within(panel).getByRole('img', { name: '2 个任务失败' })).toHaveTextContent('✕ 2')
    const unfold = within(panel).getByRole('button', { name: '展开' })
    expect(unfold).toHaveAttribute('aria-expanded', 'false')
    expect(unfold).toHaveTextContent(/^▾$/)
    fireEvent.click(unfold)
    // Unfolded: ▴ (fold) while the list shows under the pointer or the focus, ▾ at rest.
    expect(within(within(panel).getByRole('button', { name: '折叠' })).getByText('▴')).toHaveClass('group-hover:inline', 'group-focus-within:inline')
    act(() => useLlmTaskStore.getState().clearFinished())
    expect(within(panel).queryByRole('img', { name: /失败/ })).toBeNull()
  })

  it('shows the chevron and phase list only for several phases', () => {
    render(<LlmTaskPanel />)
    apply(ev({ runId: 'one', phase: 'queued', message: 'q' }))
    fireEvent.click(screen.getByTitle('展开详情'))
    expect(screen.queryByText('▸')).toBeNull()
    expect(screen.queryByText('排队 q')).toBeNull()
    apply(ev({ runId: 'one', phase: 'calling', message: 'c', detail: 'why' }))
    expect(within(document.querySelector<HTMLElement>('[data-run-id="one"]')!).getByText('▾')).toBeInTheDocument()
    expect(screen.getByText('排队 q')).toBeInTheDocument()
    expect(screen.getByText('调用 c')).toBeInTheDocument()
    expect(screen.getByText('详情：why')).toBeInTheDocument()
  })

  it('removes a success row 4,000 ms after it shows, and runs no timer while collapsed', () => {
    vi.useFakeTimers()
    render(<LlmTaskPanel />)
    apply(ev({ runId: 'ok' }))
    act(() => useLlmTaskStore.getState().setCollapsed(true))
    apply(ev({ runId: 'ok', phase: 'done', status: 'success' }))
    act(() => vi.advanceTimersByTime(10_000))
    expect(useLlmTaskStore.getState().tasks).toHaveLength(1)
    fireEvent.click(screen.getByTitle('展开'))
    act(() => vi.advanceTimersByTime(3_999))
    expect(useLlmTaskStore.getState().tasks).toHaveLength(1)
    act(() => vi.advanceTimersByTime(1))
    expect(useLlmTaskStore.getState().tasks).toHaveLength(0)
    expect(screen.queryByRole('status')).toBeNull()
  })

  it('清空 keeps running tasks; 取消 emits llm-cancel and changes nothing', async () => {
    const core = mockCore()
    render(<LlmTaskPanel />)
    apply(ev({ runId: 'run' }))
    apply(ev({ runId: 'bad', status: 'error' }))
    apply(ev({ runId: 'gone', status: 'cancelled' }))
    fireEvent.click(screen.getByTitle('清空已完成'))
    expect(useLlmTaskStore.getState().tasks.map((x) => x.runId)).toEqual(['run'])
    const before = useLlmTaskStore.getState().tasks
    await act(async () => fireEvent.click(screen.getByTitle('取消该任务')))
    expect(core.calls).toEqual([{ cmd: 'plugin:event|emit', args: { event: 'llm-cancel', payload: { runId: 'run' } } }])
    expect(useLlmTaskStore.getState().tasks).toBe(before)
  })

  it('orders running first, then the most recently updated', () => {
    render(<LlmTaskPanel />)
    apply(ev({ runId: 'old', status: 'error', timestamp: 1 }))
    apply(ev({ runId: 'new', status: 'error', timestamp: 3 }))
    apply(ev({ runId: 'run', timestamp: 2 }))
    const rows = [...document.querySelectorAll('[data-run-id]')].map((r) => r.getAttribute('data-run-id'))
    expect(rows).toEqual(['run', 'new', 'old'])
  })
})
