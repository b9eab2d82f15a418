// The toast functions every view reports outcomes with. A failure (error or
// warning) whose text is known gets a "复制" action that copies it (see withCopy);
// a success or a neutral note has nothing worth copying and gets none.
//
// Every error text reaches the user through errorToastText: an error toast
// shortens its own text; a toast or panel that puts an error text inside a
// sentence of its own takes the short form from `shortCause` (or uses
// `notify.withCause`), with the whole text in the log and behind 复制.
//
// What a failure shows (its toast, its hint, whether to offer 重试) follows its kind
// alone: the kind of the rejection the caller hands over as `cause`; a failure
// handed over without one is the page's own. A late reply shows nothing.
import type { ReactNode } from 'react'
import { toast, type ExternalToast } from 'sonner'
import { errorText, failureKind, type FailureKind } from './ipc'
import { isolateQuotedNames } from './quotedNames'
import { writeClipboard } from './clipboard'

export type NotifyOptions = ExternalToast & {
  hideCopy?: boolean
  copyValue?: string
  /** For an error toast: what runs the failed step again, offered as "重试" when the failure's kind may pass. */
  retry?: () => void
  /** The rejection the text was made from: its kind chooses what the toast shows (none: the page's own failure). */
  cause?: unknown
}

type Message = string | ReactNode

/** A toast's text as drawn: the names it quotes in 「」 isolated in their direction. */
const drawn = (message: Message): Message => (typeof message === 'string' && message.includes('「') ? isolateQuotedNames(message) : message)

export function withCopy(message: Message, options: NotifyOptions = {}): ExternalToast {
  const text = options.copyValue ?? (typeof message === 'string' ? message : undefined)
  if (options.hideCopy || options.action || text === undefined) return options
  const { hideCopy: _hide, copyValue: _copy, action: _action, retry: _retry, cause: _cause, ...rest } = options
  void _hide
  void _copy
  void _action
  void _retry
  void _cause
  return { ...rest, action: copyButton(text) }
}

function copyButton(text: string) {
  return { label: '复制', onClick: () => void copyAndSay(text) }
}

const COPY_FAILED = '复制失败：无法写入剪贴板'

/** Copies `text` to the clipboard and says how it went: `done` ("已复制到剪贴板"), or that nothing was copied. */
export async function copyAndSay(text: string, done = '已复制到剪贴板'): Promise<boolean> {
  try {
    await writeClipboard(text)
  } catch (e) {
    console.error('[clipboard]', errorText(e))
    showError(COPY_FAILED, { hideCopy: true, cause: e })
    return false
  }
  toast.success(done, { duration: 1200 })
  return true
}

/**
 * Where the whole text of every error toast goes besides the console (the debug log,
 * while it runs). The sinks are the window's listeners of one event, so this module
 * keeps no list of its own.
 */
const ERROR_LOGGED = 'tesselog:error-logged'
export function addErrorLog(sink: (text: string) => void): () => void {
  const listener = (e: Event) => sink((e as CustomEvent<string>).detail)
  window.addEventListener(ERROR_LOGGED, listener)
  return () => window.removeEventListener(ERROR_LOGGED, listener)
}

// A failure toast's line holds about 18 Chinese characters beside its 复制 button;
// Latin letters, digits and spaces take a little over half that room each. The
// title takes at most two lines, the hint one.
const LINE = 18
const TWO_LINES = 2 * LINE
const GENERAL_HINT = '请稍后重试；详情可点「复制」查看。'
const AI_HINT = '请稍后重试，或检查「设置 → AI 模型」。'
const BUSY_HINT = '正忙，请稍后再试。'
const FILE_HINT = '请检查工作区中的文件；详情可点「复制」查看。'
const DISABLED_HINT = '如需使用，请在「设置 → AI 行为」中开启。'
const WIDE = /[\u2e80-\u9fff\uf900-\ufaff\u3000-\u303f\uff00-\uffef]/
const hasCjk = (s: string) => /[\u3400-\u9fff\uf900-\ufaff\u3000-\u303f\uff00-\uffef]/.test(s)
/** The room a text takes on a toast's line, in Chinese characters. */
const widthOf = (s: string) => [...s].reduce((w, ch) => w + (WIDE.test(ch) ? 1 : 0.55), 0)
// A sentence ends at 。！？ (or ! ? . followed by a space or the end).
const SENTENCE_END = /[。！？]|[!?.](?=\s|$)/g
/** The text before its first sentence end and what follows the mark ('' when it has none). */
const firstSentence = (s: string) => {
  SENTENCE_END.lastIndex = 0
  const m = SENTENCE_END.exec(s)
  return m ? { head: s.slice(0, m.index).trim(), rest: s.slice(m.index + m[0].length).trim() } : { head: s, rest: '' }
}
/** Cuts a text that is too wide: at its last sentence end that fits, else with "…" (the last resort). */
const cut = (s: string, room = TWO_LINES) => {
  if (widthOf(s) <= room) return s
  let fitted = ''
  SENTENCE_END.lastIndex = 0
  for (let m = SENTENCE_END.exec(s); m; m = SENTENCE_END.exec(s)) {
    const head = s.slice(0, m.index + 1)
    if (widthOf(head) > room) break
    fitted = head
  }
  if (fitted) return fitted
  let out = ''
  for (const ch of s) {
    if (widthOf(out + ch) > room - 1) break
    out += ch
  }
  return out + '…'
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
const REFUSALS: ReadonlySet<FailureKind> = new Set(['invalid_argument', 'not_found', 'conflict', 'out_of_range'])

/** The text as it is, on one line, cut to the room. */
const asItIs = (raw: string, room: number) => cut(raw.trim().replace(/\s*\n+\s*/g, '：'), room)

/**
 * How to show a failed step's error text: the toast, its title and hint, and
 * whether to offer running it again, chosen by the failure's kind:
 *
 * - unavailable (the AI service or another peer could not be reached): the AI hint, retry;
 * - busy: a wait, "try again later", retry;
 * - cancelled: a note, no hint;
 * - disabled (a feature switched off in the settings): a note saying where to turn it on;
 * - invalid_argument, not_found, conflict, out_of_range: the text as it is;
 * - corrupt, io_error: where to look (the files);
 * - internal: the general hint;
 * - page (the page's own failure) and unknown (a failure of no kind named): its
 *   words, with the general hint when they were cut short or give no cause.
 */
export function errorAdvice(raw: string, kind: FailureKind, room = TWO_LINES): ErrorAdvice {
  const chain = chainTitle(raw, room)
  switch (kind) {
    case 'page':
    case 'unknown':
    case 'late_reply':
      return { level: 'error', ...pageFailureText(chain), retry: false }
    case 'unavailable':
      return { level: 'error', title: chain.title || '操作失败', hint: AI_HINT, retry: true }
    case 'busy':
      return { level: 'warning', title: chain.title || '操作失败', hint: BUSY_HINT, retry: true }
    case 'cancelled':
      return { level: 'info', title: chain.title || cut(raw.trim(), room), retry: false }
    case 'disabled':
      // The switch that is off says it all: the innermost step, which names it.
      return { level: 'info', title: chainTitle(raw, room, false).title || asItIs(raw, room), hint: DISABLED_HINT, retry: false }
    case 'corrupt':
    case 'io_error':
      return { level: 'error', title: chain.title || '操作失败', hint: FILE_HINT, retry: false }
    default:
      if (REFUSALS.has(kind)) return { level: 'error', title: asItIs(raw, room), retry: false }
      return { level: 'error', title: chain.title || '操作失败', hint: GENERAL_HINT, retry: false }
  }
}

// The chain's steps that are fit to show: each step's context once, up to the
// first step with no Chinese in it (kept when it is a short plain cause), and up to
// the first sentence's end (what follows a finished sentence is its details: a
// reply, a parse error); `complete` when nothing was left out. Each step keeps
// the separator that followed it.
function chainSteps(raw: string): { steps: { text: string; sep: string }[]; complete: boolean } {
  const parts = raw.split(/(:\s+|：\s*|\n+)/)
  const steps: { text: string; sep: string }[] = []
  let last = ''
  for (let i = 0; i < parts.length; i += 2) {
    const step = parts[i].trim()
    if (!step) continue
    const more = i + 2 < parts.length
    if (!hasCjk(step)) {
      const shown = steps.length > 0 && plainCause(step)
      if (shown) steps.push({ text: step, sep: '' })
      return { steps, complete: shown && !more }
    }
    const { head, rest } = firstSentence(step)
    if (rest !== '') {
      if (head !== '' && gist(head) !== gist(last)) steps.push({ text: head, sep: '' })
      return { steps, complete: false }
    }
    if (gist(step) === gist(last)) continue
    const sep = /\n/.test(parts[i + 1] ?? '') ? '：' : (parts[i + 1] ?? '')
    steps.push({ text: step, sep })
    last = step
  }
  return { steps, complete: true }
}

const joinSteps = (steps: { text: string; sep: string }[]) =>
  steps.map((st, i) => (i + 1 < steps.length ? st.text + st.sep : st.text)).join('')

// The chain's short form within `room`: whole steps only. What failed (the first
// step) is kept, then as much of the end of the chain (the cause) as fits, the
// steps between giving way first; a first step too wide for the room is cut at a
// sentence's end, or with "…" as the last resort. `whole` when no step was left
// out and nothing cut; empty when no step was kept.
function chainTitle(raw: string, room = TWO_LINES, keepFirst = true): { title: string; whole: boolean } {
  const { steps, complete } = chainSteps(raw)
  if (steps.length === 0) return { title: '', whole: false }
  const all = joinSteps(steps)
  if (widthOf(all) <= room) return { title: all, whole: complete }
  const first = keepFirst ? 1 : 0
  for (let from = first + 1; from < steps.length + (keepFirst ? 0 : 1); from++) {
    const shown = [...steps.slice(0, first), ...steps.slice(from)]
    if (shown.length === 0) continue
    const text = joinSteps(shown)
    if (widthOf(text) <= room) return { title: text, whole: false }
  }
  // The end does not fit: the steps from the start that do.
  for (let to = steps.length - 1; keepFirst && to > first; to--) {
    const text = joinSteps(steps.slice(0, to))
    if (widthOf(text) <= room) return { title: text, whole: false }
  }
  // Nothing of the cause fits: what failed alone, or the innermost step that fits.
  if (!keepFirst) {
    for (let i = steps.length - 1; i >= 0; i--) if (widthOf(steps[i].text) <= room) return { title: steps[i].text, whole: false }
  }
  return { title: cut(steps[0].text, room), whole: false }
}

// The page's own failures, and those of no kind named: a chain that ends in its own
// words needs no hint; one cut short, or ending in a bare "…失败" (no cause given),
// is told what to do.
function pageFailureText(chain: { title: string; whole: boolean }): { title: string; hint?: string } {
  if (chain.title === '') return { title: '操作失败', hint: GENERAL_HINT }
  if (chain.whole && !/失败[。.]?$/.test(chain.title)) return { title: chain.title }
  return { title: chain.title, hint: GENERAL_HINT }
}

/**
 * The toast form of an error text: what failed, then what to do, in at most three
 * short lines. Error texts are chains "context: context: cause"; each step's
 * context is kept once, and the chain stops at the first step with no Chinese in
 * it: a short plain cause ("disk full", a path) is still shown, a raw reply or an
 * internal message is not. What to do follows the failure's kind (`errorAdvice`).
 * The whole text stays in the log and behind 复制.
 */
export function errorToastText(raw: string, kind: FailureKind, room = TWO_LINES): { title: string; hint?: string } {
  const { title, hint } = errorAdvice(raw, kind, room)
  return hint === undefined ? { title } : { title, hint }
}

/** The room of a failure toast's two lines, and the room a text takes there. */
export const TOAST_LINES_ROOM = TWO_LINES
export const toastWidth = widthOf

// A failure of a call whose workspace is gone is never shown: the user has left
// that workspace (a late reply).
const fromLateReply = (options: NotifyOptions = {}) => failureKind(options.cause) === 'late_reply'

function logFailure(text: string) {
  console.error('[toast]', text)
  window.dispatchEvent(new CustomEvent(ERROR_LOGGED, { detail: text }))
}

const toastOf = { error: toast.error, warning: toast.warning, info: toast.info }

function showError(message: Message, options: NotifyOptions = {}) {
  if (fromLateReply(options)) return 0
  const { cause, ...shown } = options
  if (typeof message !== 'string') return toast.error(message, withCopy(message, shown))
  const whole = shown.copyValue ?? message
  logFailure(whole)
  const { level, title, hint, retry } = errorAdvice(message, failureKind(cause))
  // A step that may pass when run again offers 重试, with 复制 beside it.
  const again =
    retry && shown.retry && !shown.action
      ? { action: { label: '重试', onClick: shown.retry }, cancel: copyButton(whole) }
      : {}
  if (level === 'info') {
    const { retry: _retry, hideCopy: _hide, copyValue: _copy, ...rest } = shown
    void _retry
    void _hide
    void _copy
    return toast.info(drawn(title), { ...rest, ...again, description: hint })
  }
  return toastOf[level](drawn(title), withCopy(title, { description: hint, copyValue: message, ...shown, ...again }))
}

/** The short form of an error text, to stand inside a sentence of a toast or a panel. */
export function shortCause(raw: string, kind: FailureKind = 'page'): string {
  return errorToastText(raw, kind).title
}

/**
 * The cause to put into `sentence` so that the whole fits a failure toast's title:
 * the sentence says what failed, so the end of the chain (why) is kept first.
 */
function causeWithin(sentence: (cause: string) => string, raw: string, kind: FailureKind): string {
  const room = TWO_LINES - widthOf(sentence(''))
  const { title } = chainTitle(raw, Math.max(room, LINE / 2), false)
  return title || errorToastText(raw, kind).title
}

const kind =
  (show: (message: Message, options?: ExternalToast) => string | number, copy: boolean) =>
  (message: Message, options?: NotifyOptions) =>
    fromLateReply(options) ? 0 : show(drawn(message), withCopy(message, copy ? options : { hideCopy: true, ...options }))

export const notify = {
  success: kind(toast.success, false),
  error: showError,
  info: kind(toast.info, false),
  warning: kind(toast.warning, true),
  loading: kind(toast.loading, false),
  message: kind(toast.message, false),
  /**
   * A failure toast whose sentence holds the text of the rejection `error`, e.g.
   * "AI 整理不可用（{cause}），…": the toast shows the sentence around the error's short
   * form, with what to do below (by the rejection's kind); the sentence around the
   * whole error text is logged and copied.
   */
  withCause(level: 'error' | 'warning', sentence: (cause: string) => string, error: unknown, options: NotifyOptions = {}) {
    const kind = failureKind(error)
    if (kind === 'late_reply') return 0
    const raw = errorText(error)
    const whole = sentence(raw)
    const { hint } = errorToastText(raw, kind)
    if (level === 'warning') logFailure(whole)
    // An error toast shortens its text itself; the sentence is handed over whole in
    // `copyValue` and its short form as the text.
    return notify[level](sentence(causeWithin(sentence, raw, kind)), { description: hint, copyValue: whole, cause: error, ...options })
  },
  custom: toast.custom,
  promise: toast.promise,
  dismiss: toast.dismiss,
  getHistory: toast.getHistory,
  getToasts: toast.getToasts,
}
