// State of the report views that belongs to one key (workspace, period, data
// version): under another key it reads as empty, and answers for a key the view
// has left are not shown under the new one.
import { useCallback, useEffect, useRef, useState } from 'react'

/** A value held for one key; under another key it reads as `empty`. */
export function useKeyed<T>(key: string, empty: T): [T, (forKey: string, value: T) => void] {
  const [held, setHeld] = useState<{ key: string; value: T } | null>(null)
  const value = held !== null && held.key === key ? held.value : empty
  const set = useCallback((forKey: string, next: T) => setHeld({ key: forKey, value: next }), [])
  return [value, set]
}

/** `read` for each new key (none without a root); a rejection reads as null. */
export function useKeyedRead<T>(
  root: string | null,
  key: string,
  read: (root: string) => Promise<T | null>,
): [T | null, (forKey: string, value: T | null) => void] {
  const [value, set] = useKeyed<T | null>(key, null)
  // `key` names everything the read depends on: a new `read` alone reads nothing.
  const latestRead = useRef(read)
  useEffect(() => {
    latestRead.current = read
  })
  useEffect(() => {
    if (!root) return
    let live = true
    latestRead.current(root).then(
      (answer) => live && set(key, answer ?? null),
      () => live && set(key, null),
    )
    return () => {
      live = false
    }
  }, [root, key, set])
  return [value, set]
}

/** The key shown now, for runs that outlive it. */
export function useShownKey(key: string): { readonly current: string } {
  const shown = useRef(key)
  useEffect(() => {
    shown.current = key
  })
  return shown
}
