// The one refetch rule of every view that shows workspace data: fetch when the
// workspace root, the data version or the view's own inputs change, and drop a
// reply that arrives after any of them changed or after the view unmounted.
import { useCallback, useEffect, useRef, useState, type DependencyList } from 'react'
import { useWorkspaceStore } from '@/stores/workspaceStore'

export type QueryState<T> = {
  data: T | undefined
  error: unknown
  loading: boolean
  /** Fetches again now (the same stale-reply rule applies). */
  refetch: () => void
}

export function useCommandQuery<T>(
  fetcher: (root: string) => Promise<T>,
  deps: DependencyList,
  options: { enabled?: boolean } = {},
): QueryState<T> {
  const root = useWorkspaceStore((s) => s.root)
  const dataVersion = useWorkspaceStore((s) => s.dataVersion)
  const [state, setState] = useState<{ data: T | undefined; error: unknown; loading: boolean }>({
    data: undefined,
    error: undefined,
    loading: false,
  })
  const generation = useRef(0)
  const fetcherRef = useRef(fetcher)
  fetcherRef.current = fetcher
  const enabled = options.enabled ?? true

  const run = useCallback(() => {
    const mine = ++generation.current
    if (!root || !enabled) {
      setState({ data: undefined, error: undefined, loading: false })
      return
    }
    setState((s) => ({ ...s, loading: true }))
    fetcherRef.current(root).then(
      (data) => {
        if (generation.current === mine) setState({ data, error: undefined, loading: false })
      },
      (error: unknown) => {
        if (generation.current === mine) setState({ data: undefined, error, loading: false })
      },
    )
  }, [root, dataVersion, enabled, ...deps])

  useEffect(() => {
    run()
    return () => {
      generation.current++
    }
  }, [run])

  return { ...state, refetch: run }
}
