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
import { errorKind, LATE_REPLY, type ErrorKind } from './ipc'

export type NotifyOptions = ExternalToast & {
  hideCopy?: boolean
  copyValue?: string
  /** For an error toast: what runs the failed step again, offered as "重试" when the failure's kind may pass. */
  retry?: () => void
}

type Message = string | ReactNode

export function withCopy(message: Message, options: NotifyOptions = {}): ExternalToast {
  const text = options.copyValue ?? (typeof message === 'string' ? message : undefined)
  if (options.hideCopy || options.action || text === undefined) return options
  const { hideCopy: _hide, copyValue: _copy, action: _action, retry: _retry, ...rest } = options
  void _hide
  void _copy
  void _action
  void _retry
  return { ...rest, action: copyButton(text) }
}

function copyButton(text: string) {
  return {
    label: '复制',
    onClick: () => {
      navigator.clipboard.writeText(text).then(
        () => toast.success('已复制到剪贴板', { duration: 1200 }),
        () => {},
      )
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
const BUSY_HINT = '正忙，请稍后再试。'
const FILE_HINT = '请检查工作区中的文件；详情可点「复制」查看。'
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

/** How a failure is shown, chosen by its kind. */
export type ErrorAdvice = {
  /** The toast it gets: a failure, a wait (busy) or a note (cancelled on request). */
  level: 'error' | 'warning' | 'info'
  title: string
  hint?: string
  /** Whether the same step may pass when run again (a service or a lock that was not to be had). */
  retry: boolean
}

// The kinds whose text is the program's own refusal, said for the user: shown as it
// is (cut to two lines), with no hint, since running it again changes nothing.
const REFUSALS: ReadonlySet<ErrorKind> = new Set(['invalid_argument', 'not_found', 'conflict', 'out_of_range'])

/**
 * How to show a failed step's error text: the toast, its title and hint, and
 * whether to offer running it again. The kind is the one the program gave the
 * rejection (looked up by its text when not given); a text of no known kind is
 * shown by its words alone.
 *
 * - unavailable (the AI service or another peer could not be reached): the AI hint, retry;
 * - busy: a wait, "try again later", retry;
 * - cancelled: a note, no hint;
 * - invalid_argument, not_found, conflict, out_of_range: the text as it is;
 * - corrupt, io_error: where to look (the workspace's files);
 * - internal, unknown: the general hint.
 */
export function errorAdvice(raw: string, kind: ErrorKind | undefined = errorKind(raw)): ErrorAdvice {
  const chain = chainTitle(raw)
  switch (kind) {
    case undefined:
      return { level: 'error', ...legacyToastText(raw, chain), retry: false }
    case 'unavailable':
      return { level: 'error', title: chain.title || '操作失败', hint: AI_HINT, retry: true }
    case 'busy':
      return { level: 'warning', title: chain.title || '操作失败', hint: BUSY_HINT, retry: true }
    case 'cancelled':
      return { level: 'info', title: chain.title || cut(raw.trim()), retry: false }
    case 'corrupt':
    case 'io_error':
      return { level: 'error', title: chain.title || '操作失败', hint: FILE_HINT, retry: false }
    default:
      if (REFUSALS.has(kind)) return { level: 'error', title: cut(raw.trim().replace(/\s*\n+\s*/g, '：')), retry: false }
      return { level: 'error', title: chain.title || '操作失败', hint: GENERAL_HINT, retry: false }
  }
}

// The chain's short form: each step's context once, up to the first step with no
// Chinese in it (kept when it is a short plain cause), cut to two lines; `whole`
// when no step was left out and nothing cut; empty when no step was kept.
function chainTitle(raw: string): { title: string; whole: boolean } {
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
  const cutTitle = cut(title)
  return { title: cutTitle, whole: !dropped && cutTitle === title }
}

// A text of no known kind (the page's own failures): a chain that ends in its own
// words needs no hint; one cut short, or ending in a bare "…失败", is told what to do.
function legacyToastText(raw: string, chain: { title: string; whole: boolean }): { title: string; hint?: string } {
  if (chain.title === '') return { title: '操作失败', hint: GENERAL_HINT }
  if (chain.whole && !/失败[。.]?$/.test(chain.title)) return { title: chain.title }
  return { title: chain.title, hint: /AI/.test(raw) ? AI_HINT : GENERAL_HINT }
}

/**
 * The toast form of an error text: what failed, then what to do, in at most three
 * short lines. Error texts are chains "context: context: cause"; each step's
 * context is kept once, and the chain stops at the first step with no Chinese in
 * it: a short plain cause ("disk full", a path) is still shown, a raw reply or an
 * internal message is not. What to do follows the failure's kind (`errorAdvice`).
 * The whole text stays in the log and behind 复制.
 */
export function errorToastText(raw: string, kind?: ErrorKind): { title: string; hint?: string } {
  const { title, hint } = errorAdvice(raw, kind ?? errorKind(raw))
  return hint === undefined ? { title } : { title, hint }
}

// A text made from the rejection of a call whose workspace is gone is never shown:
// the user has left that workspace (see LATE_REPLY).
const fromLateReply = (message: Message, options: NotifyOptions = {}) =>
  (typeof message === 'string' && message.includes(LATE_REPLY)) || (options.copyValue?.includes(LATE_REPLY) ?? false)

function logFailure(text: string) {
  console.error('[toast]', text)
  for (const sink of errorLogs) sink(text)
}

const toastOf = { error: toast.error, warning: toast.warning, info: toast.info }

function showError(message: Message, options: NotifyOptions = {}) {
  if (fromLateReply(message, options)) return 0
  if (typeof message !== 'string') return toast.error(message, withCopy(message, options))
  const whole = options.copyValue ?? message
  logFailure(whole)
  const { level, title, hint, retry } = errorAdvice(message, errorKind(whole))
  // A step that may pass when run again offers 重试, with 复制 beside it.
  const again =
    retry && options.retry && !options.action
      ? { action: { label: '重试', onClick: options.retry }, cancel: copyButton(whole) }
      : {}
  if (level === 'info') return toast.info(title, { ...options, ...again, description: hint })
  return toastOf[level](title, withCopy(title, { description: hint, copyValue: message, ...options, ...again }))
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
