// The one way a page changes workspace data: run the call, raise `dataVersion`
// when it succeeded (every data view then fetches again), and show
// `notify.failure` (the prefix's step in front of the error's) when it failed (unless the caller shows it in a panel); an answer that comes after its
// workspace was closed changes and shows nothing. The outcome is returned as a value,
// so callers branch on it without a try block of their own.
import { errorText, isLateReply, LATE_REPLY, type Transport } from '@/lib/ipc'
import { notify, prefixStep } from '@/lib/notify'
import { useWorkspaceStore } from '@/stores/workspaceStore'

/** `late`: the answer came after its workspace was closed or another was opened; it was dropped. */
export type MutationOutcome<R> = { ok: true; value: R } | { ok: false; error: string; late?: true }

export type MutationOptions = {
  /** Text before the error in the failure toast, e.g. "删除失败: ". */
  errorPrefix: string
  /** Success toast, shown after `dataVersion` was raised. */
  success?: string
  /** Raise `dataVersion` on success (default true). */
  bump?: boolean
  /** Show the failure toast (default true); false where the caller shows the failure itself, in a panel. */
  toastFailure?: boolean
}

/** Runs `call`, made over `transport`, as a change of workspace data (see above). */
export async function runMutation<R>(transport: Transport, call: () => Promise<R>, options: MutationOptions): Promise<MutationOutcome<R>> {
  const left = transport.workspaceLeft()
  const root = useWorkspaceStore.getState().root
  const late = () => left() || useWorkspaceStore.getState().root !== root
  let value: R
  try {
    value = await call()
  } catch (e) {
    if (isLateReply(e) || late()) return { ok: false, error: LATE_REPLY, late: true }
    const error = errorText(e)
    if (options.toastFailure ?? true) {
      const { step, separator } = prefixStep(options.errorPrefix)
      notify.failure(step, e, { separator })
    }
    return { ok: false, error }
  }
  // An answer for a workspace no longer shown is dropped, as every view drops one.
  if (late()) return { ok: false, error: LATE_REPLY, late: true }
  if (options.bump ?? true) useWorkspaceStore.getState().bumpDataVersion()
  if (options.success) notify.success(options.success)
  return { ok: true, value }
}
