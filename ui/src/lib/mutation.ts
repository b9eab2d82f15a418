// The one way a page changes workspace data: run the call, raise `dataVersion`
// when it succeeded (every data view then fetches again), and show
// `notify.error(prefix + text)` when it failed. The outcome is returned as a value,
// so callers branch on it without a try block of their own.
import { errorText } from './ipc'
import { notify } from './notify'
import { useWorkspaceStore } from '@/stores/workspaceStore'

export type MutationOutcome<R> = { ok: true; value: R } | { ok: false; error: string }

export type MutationOptions = {
  /** Text before the error in the failure toast, e.g. "删除失败: ". */
  errorPrefix: string
  /** Success toast, shown after `dataVersion` was raised. */
  success?: string
  /** Raise `dataVersion` on success (default true). */
  bump?: boolean
}

export async function runMutation<R>(call: () => Promise<R>, options: MutationOptions): Promise<MutationOutcome<R>> {
  let value: R
  try {
    value = await call()
  } catch (e) {
    const error = errorText(e)
    notify.error(options.errorPrefix + error)
    return { ok: false, error }
  }
  if (options.bump ?? true) useWorkspaceStore.getState().bumpDataVersion()
  if (options.success) notify.success(options.success)
  return { ok: true, value }
}
