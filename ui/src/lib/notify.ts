// The toast functions every view reports outcomes with. A failure (error or
// warning) whose text is known gets a "复制" action that copies it (see withCopy);
// a success or a neutral note has nothing worth copying and gets none.
//
// Every failure reaches the user through errorToastText: a failure (`failureOf`: a
// rejection's kind, text and steps, with the page's own step in front) is shown by
// its steps in short; a toast or panel that puts a failure inside a sentence of its
// own takes the short form from `shortCause` (or uses `notify.withCause`), with the
// whole text in the log and behind 复制. No text is searched: the steps come as
// they failed, and what is shown besides follows the kind.
//
// What a failure shows (its toast, its hint, whether to offer 重试) follows its kind
// alone; a text handed over as it is, is the page's own failure (or of the kind of
// the rejection handed over as `cause`). A late reply shows nothing.
import type { ReactNode } from 'react'
import { toast, type ExternalToast } from 'sonner'
import { errorSteps, errorText, failureKind, type FailureKind } from './ipc'
import { isolateQuotedNames } from './quotedNames'
import { writeClipboard } from './clipboard'

export type NotifyOptions = ExternalToast & {
  hideCopy?: boolean
  copyValue?: string
  /** For an error toast: what runs the failed step again, offered as "重试" when the failure's kind may pass. */
  retry?: () => void
  /** The rejection the text was made from: its kind chooses what the toast shows (none: the page's own failure). */
  cause?: unknown
  /** The steps the text is made of, outermost first (none: the text is the one step). */
  steps?: readonly string[]
}

type Message = string | ReactNode

/** A toast's text as drawn: the names it quotes in 「」 isolated in their direction. */
const drawn = (message: Message): Message => (typeof message === 'string' && message.includes('「') ? isolateQuotedNames(message) : message)

export function withCopy(message: Message, options: NotifyOptions = {}): ExternalToast {
  const text = options.copyValue ?? (typeof message === 'string' ? message : undefined)
  if (options.hideCopy || options.action || text === undefined) return options
  const { hideCopy: _hide, copyValue: _copy, action: _action, retry: _retry, cause: _cause, steps: _steps, ...rest } = options
  void _hide
  void _copy
  void _action
  void _retry
  void _cause
  void _steps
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
// title takes at most two lines (three when a sentence of the page's holds the
// cause), the hint one.
const LINE = 18
const TWO_LINES = 2 * LINE
const THREE_LINES = 3 * LINE
const GENERAL_HINT = '请稍后重试；详情可点「复制」查看。'
const AI_HINT = '请稍后重试，或检查「设置 → AI 模型」。'
const BUSY_HINT = '正忙，请稍后再试。'
const FILE_HINT = '请检查工作区中的文件；详情可点「复制」查看。'
const DISABLED_HINT = '如需使用，请在「设置 → AI 行为」中开启。'
const STEP_SEPARATOR = ': '

/** Whether a code point is drawn a full character wide (CJK, kana, full-width forms and their punctuation). */
const isWide = (cp: number) => (cp >= 0x2e80 && cp <= 0x9fff) || (cp >= 0xf900 && cp <= 0xfaff) || (cp >= 0xff00 && cp <= 0xffef)
/** The room a text takes on a toast's line, in Chinese characters. */
const widthOf = (s: string) => {
  let w = 0
  for (const ch of s) w += isWide(ch.codePointAt(0)!) ? 1 : 0.55
  return w
}
const SENTENCE_ENDS: ReadonlySet<string> = new Set(['。', '！', '？'])

/** Cuts a text that is too wide: after its last sentence end that fits, else with "…" (the last resort). */
const cut = (s: string, room = TWO_LINES) => {
  if (widthOf(s) <= room) return s
  let out = ''
  let fitted = ''
  for (const ch of s) {
    if (widthOf(out + ch) > room) break
    out += ch
    if (SENTENCE_ENDS.has(ch)) fitted = out
  }
  if (fitted) return fitted
  let head = ''
  for (const ch of s) {
    if (widthOf(head + ch) > room - 1) break
    head += ch
  }
  return head + '…'
}

/**
 * A failure as it is shown: its kind, its whole text (logged and behind 复制) and
 * the steps that failed, outermost first (the cause last), each in its own words.
 */
export type Failure = { text: string; steps: readonly string[]; kind: FailureKind }

/**
 * The failure of a rejection `e`; with `step`, seen from the page's step that ran it
 * ("保存失败"): its text "{step}{separator}{text}" and `step` in front of its steps.
 */
export function failureOf(e: unknown, step?: string, separator = STEP_SEPARATOR): Failure {
  const kind = failureKind(e)
  const text = errorText(e)
  const steps = errorSteps(e)
  return step === undefined ? { text, steps, kind } : { text: step + separator + text, steps: [step, ...steps], kind }
}


// "AI 推荐目标失败" after "推荐目标失败" says the same thing again.
const sameStep = (a: string, b: string) => a === b || a === 'AI ' + b || 'AI ' + a === b

/** The steps to show: each once (a step saying again what the one before said is left out). */
function shownSteps(steps: readonly string[]): string[] {
  const out: string[] = []
  for (const raw of steps) {
    const step = raw.trim()
    if (step === '' || (out.length > 0 && sameStep(out[out.length - 1], step))) continue
    out.push(step)
  }
  return out
}

/** A page's text before an error ("删除失败: ") as its step and the separator after it. */
export function prefixStep(prefix: string): { step: string; separator: string } {
  for (const separator of [': ', '：', ':']) {
    if (prefix.endsWith(separator)) return { step: prefix.slice(0, -separator.length), separator }
  }
  return { step: prefix, separator: '' }
}

const joinSteps = (steps: readonly string[]) => steps.join(STEP_SEPARATOR)

/**
 * The steps' short form within `room`: whole steps only. With `keepFirst`, what
 * failed (the first step) is kept, then as much of the end (the cause) as fits, the
 * steps between giving way first; else (a sentence that already says what failed)
 * the longest end that fits, or the innermost step that does. A first step too wide
 * for the room is cut at a sentence's end, or with "…" as the last resort.
 */
function stepsTitle(steps: readonly string[], room = TWO_LINES, keepFirst = true): string {
  const shown = shownSteps(steps)
  if (shown.length === 0) return ''
  const all = joinSteps(shown)
  if (widthOf(all) <= room) return all
  const first = keepFirst ? 1 : 0
  for (let from = first + 1; from < shown.length; from++) {
    const text = joinSteps([...shown.slice(0, first), ...shown.slice(from)])
    if (widthOf(text) <= room) return text
  }
  if (keepFirst) {
    // The end does not fit: what failed and the step nearest the cause that fits.
    for (let i = shown.length - 1; i > 0; i--) {
      const text = joinSteps([shown[0], shown[i]])
      if (widthOf(text) <= room) return text
    }
    return cut(shown[0], room)
  }
  for (let i = shown.length - 1; i >= 0; i--) if (widthOf(shown[i]) <= room) return shown[i]
  return ''
}

/** How a failure is shown, chosen by its kind. */
export type ErrorAdvice = {
  /** The toast it gets: a failure, a wait (busy) or a note (cancelled on request). */
  level: 'error' | 'warning' | 'info'
  title: string
  hint?: string
  /** Whether the same step may pass when run again (a service or a lock that was not to be had). */
  retry: boolean
}

// The kinds whose words are a refusal the user can act on, said for the user: shown
// whole, with no hint, since running it again changes nothing. The page's own
// failures are such refusals ("请先输入记录内容。").
const REFUSALS: ReadonlySet<FailureKind> = new Set(['invalid_argument', 'not_found', 'conflict', 'out_of_range', 'page'])

/** The hint of each kind that has one. */
const HINTS: Partial<Record<FailureKind, string>> = {
  unavailable: AI_HINT,
  busy: BUSY_HINT,
  disabled: DISABLED_HINT,
  corrupt: FILE_HINT,
  io_error: FILE_HINT,
  internal: GENERAL_HINT,
}

/** The hint a failure of `kind` gets, if any: chosen by the kind alone. */
export function hintOf(kind: FailureKind): string | undefined {
  return HINTS[kind]
}

/**
 * How to show a failure: the toast, its title (the steps' short form) and hint,
 * and whether to offer running it again, chosen by the failure's kind:
 *
 * - unavailable (the AI service or another peer could not be reached or gave no
 *   usable answer): the AI hint, retry;
 * - busy: a wait, "try again later", retry;
 * - cancelled: a note, no hint;
 * - disabled (a feature switched off in the settings): a note, the step that names
 *   the switch, and where to turn it on;
 * - invalid_argument, not_found, conflict, out_of_range and the page's own
 *   failures: a refusal, shown as it is, with no hint;
 * - corrupt, io_error: where to look (the files);
 * - internal: the general hint;
 * - unknown (a failure of no kind named): its words, with no hint (nothing is
 *   known of what would help).
 */
export function errorAdvice(failure: Failure, room = TWO_LINES): ErrorAdvice {
  const { kind, steps } = failure
  const hint = hintOf(kind)
  const title = stepsTitle(steps, room) || '操作失败'
  const advice = (level: ErrorAdvice['level'], shown: string, retry = false): ErrorAdvice =>
    hint === undefined ? { level, title: shown, retry } : { level, title: shown, hint, retry }
  switch (kind) {
    case 'unavailable':
      return advice('error', title, true)
    case 'busy':
      return advice('warning', title, true)
    case 'cancelled':
      return advice('info', title)
    case 'disabled':
      // The switch that is off says it all: the innermost step, which names it.
      return advice('info', stepsTitle(steps, room, false) || title)
    default:
      return advice('error', title)
  }
}

/**
 * The toast form of a failure: what failed, then what to do, in at most three
 * short lines. Each step is kept once; what failed (the first step) and the cause
 * (the last) go first, the steps between give way. What to do follows the
 * failure's kind (`errorAdvice`). The whole text stays in the log and behind 复制.
 */
export function errorToastText(failure: Failure, room = TWO_LINES): { title: string; hint?: string } {
  const { title, hint } = errorAdvice(failure, room)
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
  const { cause, steps, ...shown } = options
  if (typeof message !== 'string') return toast.error(message, withCopy(message, shown))
  const failure: Failure = { text: message, steps: steps ?? [message], kind: failureKind(cause) }
  const whole = shown.copyValue ?? failure.text
  logFailure(whole)
  // A refusal keeps its whole instruction: its title and description take four lines.
  const { level, title, hint, retry } = errorAdvice(failure, REFUSALS.has(failure.kind) ? 2 * TWO_LINES : TWO_LINES)
  const lines = REFUSALS.has(failure.kind) && widthOf(title) > TWO_LINES ? { classNames: { title: '!line-clamp-4' } } : {}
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
  return toastOf[level](drawn(title), withCopy(title, { description: hint, copyValue: whole, ...lines, ...shown, ...again }))
}

/** The short form of a failure, to stand inside a sentence of a toast or a panel. */
export function shortCause(failure: Failure): string {
  return errorToastText(failure).title
}

/**
 * The cause to put into `sentence` so that the whole fits a failure toast's title
 * (three lines: the sentence takes one of its own): the sentence says what failed,
 * so the end of the steps (why) is kept first.
 */
function causeWithin(sentence: (cause: string) => string, failure: Failure): string {
  const room = THREE_LINES - widthOf(sentence(''))
  // The sentence stands for the first step (what failed).
  const steps = failure.steps.length > 1 ? failure.steps.slice(1) : failure.steps
  return stepsTitle(steps, Math.max(room, LINE / 2), false) || errorToastText(failure).title
}

const kind =
  (show: (message: Message, options?: ExternalToast) => string | number, copy: boolean) =>
  (message: Message, options?: NotifyOptions) =>
    fromLateReply(options) ? 0 : show(drawn(message), withCopy(message, copy ? options : { hideCopy: true, ...options }))

export const notify = {
  success: kind(toast.success, false),
  error: showError,
  /**
   * The failure toast of a step of the page's (`step`, "保存失败") that a rejection
   * `e` failed: the text "{step}{separator}{e's text}", shown by its steps (`step`,
   * then e's own) and e's kind.
   */
  failure(step: string, e: unknown, options: NotifyOptions & { separator?: string } = {}) {
    const { separator, ...rest } = options
    const { text, steps } = failureOf(e, step, separator)
    return notify.error(text, { ...rest, cause: e, steps })
  },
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
    const failure = failureOf(error)
    if (failure.kind === 'late_reply') return 0
    const whole = sentence(failure.text)
    if (level === 'warning') logFailure(whole)
    // The sentence around the cause's short form is shown, on up to three lines, with
    // the hint of the failure's kind; the sentence around the whole text is copied. (As
    // an error toast it is the page's sentence, not cut again.)
    const text = sentence(causeWithin(sentence, failure))
    const { cause: _cause, retry: _retry, ...rest } = options
    void _cause
    void _retry
    return notify[level](text, { description: hintOf(failure.kind), copyValue: whole, classNames: { title: '!line-clamp-3' }, ...rest })
  },
  custom: toast.custom,
  promise: toast.promise,
  dismiss: toast.dismiss,
  getHistory: toast.getHistory,
  getToasts: toast.getToasts,
}
