import { act, render, screen } from '@/test/render'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import type { GoalBoardData } from '@/lib/types'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { later, mockCore } from '@/test/mockCore'
import GraphPage from './GraphPage'

// The goal list beside the graph; the canvas itself is tested on its own.
vi.mock('./GraphCanvas', () => ({ GraphCanvas: () => null }))

beforeEach(() => {
  useWorkspaceStore.setState({ ...useWorkspaceStore.getInitialState(), root: '/w' })
})

describe('GraphPage goal list', () => {
  it('shows the loading state until the goals are read, then the empty hint', async () => {
    const board = later<Partial<GoalBoardData>>()
    mockCore({ get_goal_board: board.handler })
    render(<GraphPage />)
    expect(await screen.findByText('加载中…')).toBeInTheDocument()
    expect(screen.queryByText('暂无目标，先到目标页创建。')).toBeNull()
    await act(async () => board.answer({ goals: [] }))
    expect(await screen.findByText('暂无目标，先到目标页创建。')).toBeInTheDocument()
    expect(screen.queryByText('加载中…')).toBeNull()
  })

  it('says when the goals cannot be read', async () => {
    mockCore({ get_goal_board: () => Promise.reject('读取目标失败') })
    render(<GraphPage />)
    expect(await screen.findByText('加载目标失败')).toBeInTheDocument()
  })

  it('keeps the selected goal in its own colours under the pointer (no lighter hover behind white text)', async () => {
    mockCore({ get_goal_board: () => ({ goals: [{ nodeId: 'g1', name: '写作', progress: 40, topics: [] }] }) })
    render(<GraphPage />)
    const entry = await screen.findByRole('button', { name: /写作/ })
    await act(async () => entry.click())
    expect(entry.getAttribute('aria-pressed')).toBe('true')
    expect(entry.className).toContain('bg-accent')
    expect(entry.className).not.toContain('hover:bg-muted')
    const all = screen.getByRole('button', { name: /全部目标/ })
    expect(all.className).toContain('hover:bg-muted')
  })
})
