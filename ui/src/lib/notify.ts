// The toast functions every view reports outcomes with. A toast whose text is
// known gets a "复制" action that copies it (see withCopy).
import type { ReactNode } from 'react'
import { toast, type ExternalToast } from 'sonner'

export type NotifyOptions = ExternalToast & {
  hideCopy?: boolean
  copyValue?: string
}

type Message = string | ReactNode

export function withCopy(message: Message, options: NotifyOptions = {}): ExternalToast {
  const text = options.copyValue ?? (typeof message === 'string' ? message : undefined)
  if (options.hideCopy || options.action || text === undefined) return options
  const { hideCopy: _hide, copyValue: _copy, action: _action, ...rest } = options
  void _hide
  void _copy
  void _action
  return {
    ...rest,
    action: {
      label: '复制',
      onClick: () => {
        navigator.clipboard.writeText(text).then(
          () => toast.success('已复制到剪贴板', { duration: 1200 }),
          () => {},
        )
      },
    },
  }
}

const kind =
  (show: (message: Message, options?: ExternalToast) => string | number) =>
  (message: Message, options?: NotifyOptions) =>
    show(message, withCopy(message, options))

export const notify = {
  success: kind(toast.success),
  error: kind(toast.error),
  info: kind(toast.info),
  warning: kind(toast.warning),
  loading: kind(toast.loading),
  message: kind(toast.message),
  custom: toast.custom,
  promise: toast.promise,
  dismiss: toast.dismiss,
  getHistory: toast.getHistory,
  getToasts: toast.getToasts,
}
