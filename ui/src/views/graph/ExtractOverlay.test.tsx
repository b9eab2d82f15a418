import { act, fireEvent, render, screen } from '@/test/render'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import type { ExtractionOutcome } from '@/lib/types'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { mockCore } from '@/test/mockCore'
import { captureToasts } from '@/test/toasts'
import { ExtractOverlay } from './ExtractOverlay'

const graph = { version: '1', nodes: [], edges: [], layout: { algorithm: 'simple', timestamp: '' } }
const outcome = { graph, newTopicIds: ['t1'], newEdgeIds: [], failedChunks: 0 } as unknown as ExtractionOutcome

beforeEach(() => {
  useWorkspaceStore.setState({ ...useWorkspaceStore.getInitialState(), root: '/w' })
})

describe('ExtractOverlay', () => {
  it.each([
    ['closed', null],
    ['replaced by another', '/v'],
  ])('an extraction that finishes after the workspace was %s shows and changes nothing', async (_, next) => {
    let answer!: (o: ExtractionOutcome) => void
    mockCore({ extract_text_to_graph: () => new Promise((resolve) => (answer = resolve)) })
    const toasts = captureToasts()
    const onExtracted = vi.fn()
    render(<ExtractOverlay onClose={() => {}} onExtracted={onExtracted} />)
    fireEvent.change(screen.getByPlaceholderText(/粘贴一段工作文本/), { target: { value: '一段文本' } })
    fireEvent.click(screen.getByRole('button', { name: '抽取' }))
    await vi.waitFor(() => expect(answer).toBeTypeOf('function'))
    act(() => useWorkspaceStore.setState({ root: next }))
    await act(async () => answer(outcome))
    expect(toasts).toEqual([])
    expect(onExtracted).not.toHaveBeenCalled()
    expect(useWorkspaceStore.getState().dataVersion).toBe(0)
  })

  it('an extraction for the open workspace shows the graph and says what it added', async () => {
    mockCore({ extract_text_to_graph: () => outcome })
    const toasts = captureToasts()
    const onExtracted = vi.fn()
    render(<ExtractOverlay onClose={() => {}} onExtracted={onExtracted} />)
    fireEvent.change(screen.getByPlaceholderText(/粘贴一段工作文本/), { target: { value: '一段文本' } })
    fireEvent.click(screen.getByRole('button', { name: '抽取' }))
    await vi.waitFor(() => expect(onExtracted).toHaveBeenCalledWith(graph))
    expect(toasts).toEqual([{ kind: 'success', text: '已抽取 1 个主题、0 条关联（待确认）' }])
  })
})
