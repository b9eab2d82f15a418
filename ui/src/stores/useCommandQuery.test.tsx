import { act, render, screen } from '@/test/render'
import { beforeEach, describe, expect, it } from 'vitest'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { useCommandQuery } from './useCommandQuery'

type Pending = { root: string; resolve: (v: string) => void; reject: (e: unknown) => void }

function View({ pending, input }: { pending: Pending[]; input: string }) {
  const q = useCommandQuery(
    (root) => new Promise<string>((resolve, reject) => pending.push({ root, resolve, reject })),
    [input],
  )
  return (
    <>
      <span data-testid="out">{q.data ?? '-'}</span>
      <span data-testid="error">{q.error === undefined ? '-' : String(q.error)}</span>
    </>
  )
}

beforeEach(() => useWorkspaceStore.setState(useWorkspaceStore.getInitialState()))

describe('useCommandQuery', () => {
  it('refetches on root, data version and input changes and drops stale replies', async () => {
    const pending: Pending[] = []
    useWorkspaceStore.setState({ root: '/a' })
    const { rerender, unmount } = render(<View pending={pending} input="x" />)
    act(() => useWorkspaceStore.getState().bumpDataVersion())
    act(() => useWorkspaceStore.setState({ root: '/b' }))
    rerender(<View pending={pending} input="y" />)
    expect(pending.map((p) => p.root)).toEqual(['/a', '/a', '/b', '/b'])
    await act(async () => pending[3].resolve('newest'))
    await act(async () => pending[0].resolve('stale-1'))
    await act(async () => pending[2].resolve('stale-2'))
    expect(screen.getByTestId('out').textContent).toBe('newest')
    act(() => useWorkspaceStore.getState().bumpDataVersion())
    unmount()
    await act(async () => pending[4].resolve('after unmount'))
  })

  it('drops stale rejections as it drops stale replies', async () => {
    const pending: Pending[] = []
    useWorkspaceStore.setState({ root: '/a' })
    const { rerender } = render(<View pending={pending} input="x" />)
    rerender(<View pending={pending} input="y" />)
    await act(async () => pending[1].resolve('newest'))
    await act(async () => pending[0].reject('stale failure'))
    expect(screen.getByTestId('out').textContent).toBe('newest')
    expect(screen.getByTestId('error').textContent).toBe('-')

    // The newest failing, then an older reply arriving: the failure stays.
    rerender(<View pending={pending} input="z" />)
    rerender(<View pending={pending} input="w" />)
    await act(async () => pending[3].reject('newest failure'))
    await act(async () => pending[2].reject('stale failure'))
    expect(screen.getByTestId('error').textContent).toBe('newest failure')
    expect(screen.getByTestId('out').textContent).toBe('-')
  })

  it('fetches nothing without a workspace', () => {
    const pending: Pending[] = []
    render(<View pending={pending} input="x" />)
    expect(pending).toHaveLength(0)
    expect(screen.getByTestId('out').textContent).toBe('-')
  })
})
