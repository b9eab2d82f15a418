// Testing Library with the test's own transport handed down: `render` and
// `renderHook` wrap what they render in a TransportProvider of `testTransport`
// (inside any wrapper the test gives), as the page's entry does with the window's.
import {
  render as renderOf,
  renderHook as renderHookOf,
  type RenderHookOptions,
  type RenderOptions,
} from '@testing-library/react'
import type { JSXElementConstructor, ReactElement, ReactNode } from 'react'
import { TransportProvider } from '@/lib/ipc'
import { testTransport } from './mockCore'

export * from '@testing-library/react'

type Wrapper = JSXElementConstructor<{ children: ReactNode }>

function handedDown(inner?: Wrapper): Wrapper {
  return function Handed({ children }: { children: ReactNode }) {
    const Inner = inner
    return <TransportProvider value={testTransport}>{Inner ? <Inner>{children}</Inner> : children}</TransportProvider>
  }
}

export function render(ui: ReactElement, options: Omit<RenderOptions, 'queries'> = {}) {
  return renderOf(ui, { ...options, wrapper: handedDown(options.wrapper as Wrapper | undefined) })
}

export function renderHook<Result, Props>(hook: (props: Props) => Result, options: RenderHookOptions<Props> = {}) {
  return renderHookOf(hook, { ...options, wrapper: handedDown(options.wrapper as Wrapper | undefined) })
}
