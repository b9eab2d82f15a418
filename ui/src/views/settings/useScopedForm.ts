// The form of one AI settings section: the scope it edits, the values read for
// that scope laid over the defaults, and the rule that a reply arriving after a
// newer scope or workspace is dropped.
import { useEffect, useRef, useState } from 'react'
import { notify, prefixStep } from '@/lib/notify'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { scopeName, type Scope } from '@/components/settings/SettingsRows'

export function useScopedForm<T extends object>(options: {
  defaults: T
  read: (scope: Scope, root: string | null) => Promise<Partial<T>>
  /** Read failure, e.g. (s) => `读取${s} AI 配置失败: `. */
  readError: (scopeLabel: string) => string
  /** Called when a new scope or workspace starts loading. */
  onReload?: () => void
}) {
  const root = useWorkspaceStore((s) => s.root)
  const [scope, setScope] = useState<Scope>('global')
  const [form, setForm] = useState<T>(options.defaults)
  // Which scope and workspace the form shows; loading until it is the current pair.
  const [loadedKey, setLoadedKey] = useState<string | null>(null)
  const generation = useRef(0)
  const latest = useRef(options)
  useEffect(() => {
    latest.current = options
  })

  // Without a workspace the workspace scope falls back to the global one.
  const effectiveScope: Scope = scope === 'project' && !root ? 'global' : scope
  if (scope !== effectiveScope) setScope(effectiveScope)
  const key = `${effectiveScope}\u0000${root ?? ''}`

  useEffect(() => {
    const mine = ++generation.current
    const { read, readError, defaults, onReload } = latest.current
    onReload?.()
    const load = effectiveScope === 'project' && !root ? Promise.resolve({}) : read(effectiveScope, root)
    load.then(
      (value) => {
        if (generation.current !== mine) return
        setForm({ ...defaults, ...stripNullish(value, defaults) })
        setLoadedKey(key)
      },
      (e: unknown) => {
        if (generation.current !== mine) return
        const { step, separator } = prefixStep(readError(scopeName(effectiveScope)))
        notify.failure(step, e, { separator })
        setLoadedKey(key)
      },
    )
  }, [effectiveScope, root, key])

  /** Takes what the core stored after a save. */
  const takeStored = (value: Partial<T>) => setForm({ ...latest.current.defaults, ...stripNullish(value, latest.current.defaults) })

  /**
   * Taken before a call: tells, when the call answers, whether the form still shows
   * the same scope and workspace, so a save or test answering for one scope never
   * lands in the form of another.
   */
  const stillShown = () => {
    const mine = generation.current
    return () => generation.current === mine
  }

  return { root, scope: effectiveScope, setScope, form, setForm, loading: loadedKey !== key, takeStored, stillShown }
}

/** Keys missing from a reply keep their defaults; a key the defaults hold as null may be null. */
function stripNullish<T extends object>(value: Partial<T>, defaults: T): Partial<T> {
  const out: Partial<T> = {}
  for (const [k, v] of Object.entries(value ?? {})) {
    if (v === undefined) continue
    if (v === null && (defaults as Record<string, unknown>)[k] !== null) continue
    ;(out as Record<string, unknown>)[k] = v
  }
  return out
}
