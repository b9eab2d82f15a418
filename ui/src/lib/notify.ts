// The toast functions every view reports outcomes with. A failure (error or
// warning) whose text is known gets a "复制" action that copies it (see withCopy);
// a success or a neutral note has nothing worth copying and gets none.
//
// Every error text reaches the user through errorToastText: an error toast
// shortens its own text; a toast or panel that puts an error text inside a
// sentence of its own takes the short form from `shortCause` (or uses
// `notify.withCause`), with the whole text in the log and behind 复制.
import type { ReactNode } from 'react'
import { toast, type ExternalToast } from 'sonner'
import { LATE_REPLY } from './ipc'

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

/** Where the whole text of every error toast goes besides the console (the debug log, while it runs). */
const errorLogs = new Set<(text: string) => void>()
export function addErrorLog(sink: (text: string) => void): () => void {
  errorLogs.add(sink)
  return () => errorLogs.delete(sink)
}

// A toast is about 26 Chinese characters wide: the title takes at most two lines,
// the hint one.
const MAX_LINE = 52
const GENERAL_HINT = '请稍后重试；详情可点「复制」查看。'
const AI_HINT = '请稍后重试，或检查「设置 → AI 模型」。'
const hasCjk = (s: string) => /[\u3400-\u9fff\uf900-\ufaff\u3000-\u303f\uff00-\uffef]/.test(s)
const cut = (s: string) => {
  const chars = [...s]
  return chars.length > MAX_LINE ? chars.slice(0, MAX_LINE - 1).join('') + '…' : s
}
// "AI 推荐目标失败" and "推荐目标失败" say the same thing.
const gist = (s: string) => s.replace(/^AI\s*/, '').replace(/失败[。.]?$/, '').trim()

// A cause in a library's words that is still fit to show: short, with no code
// marks (a reply dump, a function name, key=value pairs).
const plainCause = (s: string) => [...s].length <= 40 && !/[{}[\]=_`<>]/.test(s)

/**
 * The toast form of an error text: what failed, then what to do, in at most three
 * short lines. Error texts are chains "context: context: cause"; each step's
 * context is kept once, and the chain stops at the first step with no Chinese in
 * it: a short plain cause ("disk full", a path) is still shown, a raw reply or an
 * internal message is not. The whole text stays in the log and behind 复制.
 */
export function errorToastText(raw: string): { title: string; hint?: string } {
  const parts = raw.split(/(:\s+|：\s*|\n+)/)
  let title = ''
  let last = ''
  let dropped = false
  for (let i = 0; i < parts.length; i += 2) {
    const step = parts[i].trim()
    if (!step) continue
    if (!hasCjk(step)) {
      const shown = title !== '' && plainCause(step)
      if (shown) title += step
      dropped = !shown || i + 2 < parts.length
      break
    }
    if (gist(step) === gist(last)) continue
    const sep = (parts[i + 1] ?? '').includes('\n') ? '：' : (parts[i + 1] ?? '')
    title += step + sep
    last = step
  }
  title = title.replace(/(:\s+|：\s*)$/, '')
  if (title === '') return { title: '操作失败', hint: GENERAL_HINT }
  const cutTitle = cut(title)
  // A chain that ends in its own words needs no hint; one cut short, or ending in
  // a bare "…失败", is told what to do.
  if (!dropped && cutTitle === title && !/失败[。.]?$/.test(title)) return { title }
  return { title: cutTitle, hint: /AI/.test(raw) ? AI_HINT : GENERAL_HINT }
}

// A text made from the rejection of a call whose workspace is gone is never shown:
// the user has left that workspace (see LATE_REPLY).
const fromLateReply = (message: Message, options: NotifyOptions = {}) =>
  (typeof message === 'string' && message.includes(LATE_REPLY)) || (options.copyValue?.includes(LATE_REPLY) ?? false)

function logFailure(text: string) {
  console.error('[toast]', text)
  for (const sink of errorLogs) sink(text)
}

function showError(message: Message, options: NotifyOptions = {}) {
  if (fromLateReply(message, options)) return 0
  if (typeof message !== 'string') return toast.error(message, withCopy(message, options))
  logFailure(options.copyValue ?? message)
  const { title, hint } = errorToastText(message)
  return toast.error(title, withCopy(title, { description: hint, copyValue: message, ...options }))
}

/** The short form of an error text, to stand inside a sentence of a toast or a panel. */
export function shortCause(raw: string): string {
  return errorToastText(raw).title
}

const kind =
  (show: (message: Message, options?: ExternalToast) => string | number, copy: boolean) =>
  (message: Message, options?: NotifyOptions) =>
    fromLateReply(message, options) ? 0 : show(message, withCopy(message, copy ? options : { hideCopy: true, ...options }))

export const notify = {
  success: kind(toast.success, false),
  error: showError,
  info: kind(toast.info, false),
  warning: kind(toast.warning, true),
  loading: kind(toast.loading, false),
  message: kind(toast.message, false),
  /**
   * A failure toast whose sentence holds an error text, e.g. "AI 整理不可用（{cause}），…":
   * the toast shows the sentence around the error's short form, with what to do below;
   * the sentence around the whole error text is logged and copied.
   */
  withCause(level: 'error' | 'warning', sentence: (cause: string) => string, raw: string, options: NotifyOptions = {}) {
    if (raw.includes(LATE_REPLY)) return 0
    const whole = sentence(raw)
    const { title, hint } = errorToastText(raw)
    if (level === 'warning') logFailure(whole)
    // An error toast shortens its text itself; the sentence is handed over whole in
    // `copyValue` and its short form as the text.
    return notify[level](sentence(title), { description: hint, copyValue: whole, ...options })
  },
  custom: toast.custom,
  promise: toast.promise,
  dismiss: toast.dismiss,
  getHistory: toast.getHistory,
  getToasts: toast.getToasts,
}
