import { act, render, screen } from '@/test/render'
import { Suspense, useState } from 'react'
import { describe, expect, it } from 'vitest'
import { lazyPage } from './pageEntry'

function Counter() {
  const [n, setN] = useState(0)
  return (
    <button type="button" onClick={() => setN(n + 1)}>
      count {n}
    </button>
  )
}

const shown = (Page: React.ComponentType) =>
  render(
    <Suspense fallback={<p>loading</p>}>
      <Page />
    </Suspense>,
  )

describe('lazyPage', () => {
  it('renders a prefetched page at once, without the fallback', async () => {
    const { component, prefetch } = lazyPage(() => Promise.resolve({ default: Counter }))
    await prefetch!()
    shown(component)
    expect(screen.queryByText('loading')).toBeNull()
    expect(screen.getByRole('button')).toHaveTextContent('count 0')
  })

  it('keeps a page shown before its code arrived mounted when it renders again', async () => {
    let arrive: (m: { default: typeof Counter }) => void = () => {}
    const { component } = lazyPage(() => new Promise((r) => (arrive = r)))
    const view = shown(component)
    expect(screen.getByText('loading')).toBeInTheDocument()
    await act(async () => arrive({ default: Counter }))
    act(() => screen.getByRole('button').click())
    expect(screen.getByRole('button')).toHaveTextContent('count 1')
    // A render of the parent afterwards: the page keeps its state.
    view.rerender(
      <Suspense fallback={<p>loading</p>}>
        {(() => {
          const Page = component
          return <Page />
        })()}
      </Suspense>,
    )
    expect(screen.getByRole('button')).toHaveTextContent('count 1')
  })
})
