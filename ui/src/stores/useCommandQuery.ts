// The one refetch rule of every view that shows workspace data: fetch when the
// workspace root, the data version or the view's own inputs change, and drop a
// reply that arrives after any of them changed or after the view unmounted.
import { useEffect, useState, type DependencyList } from 'react'
import { useWorkspaceStore } from '@/stores/workspaceStore'

export type QueryState<T> = {
  data: T | undefined
  error: unknown
  loading: boolean
  /** Fetches again now (the same stale-reply rule applies). */
  refetch: () => void
}

export type QueryOptions = {
  /** Fetch only while true (default true). */
  enabled?: boolean
  /** Keep the data held so far while a new fetch runs (default true); false empties it at the start. */
  keepPrevious?: boolean
}

export function useCommandQuery<T>(
  fetcher: (root: string) => Promise<T>,
  deps: DependencyList,
  options: QueryOptions = {},
): QueryState<T> {
  const root = useWorkspaceStore((s) => s.root)
  const dataVersion = useWorkspaceStore((s) => s.dataVersion)
  const [refetches, setRefetches] = useState(0)
  const enabled = options.enabled ?? true
  const keepPrevious = options.keepPrevious ?? true
  const active = root !== null && enabled
  const inputs = [root, dataVersion, enabled, refetches, ...deps]

  const [state, setState] = useState<{ data: T | undefined; error: unknown; loading: boolean }>({
    data: undefined,
    error: undefined,
    loading: active,
  })
  // A change of inputs starts a new request: its loading state is set during the
  // render (not in the effect), so the view never shows the old inputs as settled.
  const [requested, setRequested] = useState(inputs)
  if (!sameInputs(requested, inputs)) {
    setRequested(inputs)
    setState((s) => ({ data: active && keepPrevious ? s.data : undefined, error: undefined, loading: active }))
  }

  useEffect(() => {
    if (!root || !enabled) return
    let live = true
    fetcher(root).then(
      (data) => {
        if (live) setState({ data, error: undefined, loading: false })
      },
      (error: unknown) => {
        if (live) setState({ data: undefined, error, loading: false })
      },
    )
    return () => {
      live = false
    }
    // The caller's inputs are the dependencies by contract; the fetcher itself is
    // a new function on every render and must not cause a fetch.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, inputs)

  return { ...state, refetch: () => setRefetches((n) => n + 1) }
}

function sameInputs(a: DependencyList, b: DependencyList): boolean {
  return a.length === b.length && a.every((v, i) => Object.is(v, b[i]))
}
