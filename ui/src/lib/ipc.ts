// The page's one transport to the desktop program: commands (`invoke`), events from
// the program (`listen`) and events to it (`emit`).
//
// A call is posted to the script message handler "tesselog" as the JSON text
// {cmd, args}; the program answers with the JSON text {"ok":true,"value":…} or
// {"ok":false,"error":"…","kind":"…"}. A rejection therefore carries exactly the
// core's error string, whatever the web view does with error objects; the kind the
// program gave the failure is kept beside it (`errorKind`), for the page to choose
// what to show by.
//
// Events arrive as window.__tesselog__.dispatch(name, payload), called by the
// program with JSON-encoded arguments only.
//
// Browser-test builds (vite --mode testhost) talk to the test host over HTTP
// instead: POST /invoke with the same message and reply, GET /events for events.
// The switch is a build-time constant, so release bundles hold no HTTP transport.

export type EventPayload<T> = { event: string; payload: T }
export type EventHandler<T> = (event: EventPayload<T>) => void
export type UnlistenFn = () => void

type HostReply = { ok: true; value: unknown } | { ok: false; error: unknown; kind?: unknown }

/** The kinds of failure the program names beside a rejection's text. */
export const ERROR_KINDS = [
  'unknown',
  'not_found',
  'corrupt',
  'out_of_range',
  'io_error',
  'invalid_argument',
  'conflict',
  'cancelled',
  'busy',
  'unavailable',
  'internal',
] as const
export type ErrorKind = (typeof ERROR_KINDS)[number]

const isErrorKind = (k: unknown): k is ErrorKind => typeof k === 'string' && (ERROR_KINDS as readonly string[]).includes(k)

// The kinds of the latest rejections by their text. A rejection stays the bare text
// every caller compares and shows; the kind is found again from that text, or from a
// text built around it ("保存失败: " + the rejection), when it is shown.
const KEPT_KINDS = 200
const kindsByText = new Map<string, ErrorKind>()

/** Notes the kind the program gave a rejection's text (the transport does, for every rejection). */
export function rememberErrorKind(text: string, kind: unknown): void {
  if (text === '' || !isErrorKind(kind)) return
  kindsByText.delete(text)
  kindsByText.set(text, kind)
  if (kindsByText.size > KEPT_KINDS) kindsByText.delete(kindsByText.keys().next().value as string)
}

/**
 * The kind the program gave a rejection: of its text, or of the longest rejection
 * text that a text built around it holds; undefined for a text no rejection carried
 * (a failure of the page itself).
 */
export function errorKind(e: unknown): ErrorKind | undefined {
  const text = errorText(e)
  const exact = kindsByText.get(text)
  if (exact) return exact
  let found: { length: number; kind: ErrorKind } | undefined
  for (const [known, kind] of kindsByText) {
    if (known.length >= 4 && known.length > (found?.length ?? 0) && text.includes(known)) {
      found = { length: known.length, kind }
    }
  }
  return found?.kind
}

interface MessageHandler {
  postMessage(message: string): Promise<unknown>
}

interface EventHub {
  dispatch(event: string, payload: unknown): void
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> }
    __tesselog__?: EventHub
  }
}

export const HOST_MISSING = 'Tesselog host is not available'

const listeners = new Map<string, Map<number, EventHandler<unknown>>>()
let nextListenerId = 1

function hub(): EventHub {
  return {
    dispatch(event, payload) {
      const handlers = listeners.get(event)
      if (!handlers) return
      for (const handler of [...handlers.values()]) {
        try {
          handler({ event, payload })
        } catch (e) {
          console.error(`listener of "${event}" failed`, e)
        }
      }
    },
  }
}

if (typeof window !== 'undefined') window.__tesselog__ = hub()

declare const __TESSELOG_TEST_HOST__: boolean

const overHttp = typeof __TESSELOG_TEST_HOST__ !== 'undefined' && __TESSELOG_TEST_HOST__

// The test host answers only calls that carry the token of the page's address
// (`/?token=…`), read once when the page starts.
const hostToken =
  overHttp && typeof window !== 'undefined' ? (new URLSearchParams(window.location.search).get('token') ?? '') : ''

async function postOverHttp(message: string): Promise<unknown> {
  const res = await fetch('/invoke', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Tesselog-Token': hostToken },
    body: message,
  })
  return res.text()
}

// Long-polls the test host for events and hands each to the hub, in order.
async function pollEvents() {
  let after = -1
  for (;;) {
    try {
      const res = await fetch(`/events?after=${after}`, { headers: { 'X-Tesselog-Token': hostToken } })
      const batch = (await res.json()) as { last: number; events: { seq: number; event: string; payload: unknown }[] }
      for (const e of batch.events) {
        if (e.seq > after) window.__tesselog__?.dispatch(e.event, e.payload)
      }
      after = batch.last
      // Tests wait for this before sending the page an event.
      ;(window as { __tesselogEventsReady?: boolean }).__tesselogEventsReady = true
    } catch {
      await new Promise((r) => setTimeout(r, 200))
    }
  }
}

if (overHttp && typeof window !== 'undefined') void pollEvents()

/** The text of a rejection: an error object's message, else the value as text. */
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e
  if (e instanceof Error) return e.message
  if (e && typeof e === 'object' && typeof (e as { message?: unknown }).message === 'string') {
    return (e as { message: string }).message
  }
  return String(e)
}

// A lone UTF-16 surrogate (half of a pair, as an input method or a paste can
// leave) has no UTF-8 form: the program's JSON reader rejects the whole message.
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g

/** The text with every lone surrogate replaced by U+FFFD. */
export function wellFormed(text: string): string {
  return text.replace(LONE_SURROGATE, '\uFFFD')
}

// Every string of a message, keys included, is made well-formed before it leaves the page.
function wellFormedValue(_key: string, value: unknown): unknown {
  if (typeof value === 'string') return wellFormed(value)
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return value
  const keys = Object.keys(value)
  if (keys.every((k) => wellFormed(k) === k)) return value
  return Object.fromEntries(keys.map((k) => [wellFormed(k), (value as Record<string, unknown>)[k]]))
}

// ---- settled: no call in flight and no delayed work still to come. Browser tests
// wait on it (window.__tesselogSettled) to show that nothing else arrives.

let callsInFlight = 0
const pendingWork = new Set<() => boolean>()

/** Registers a probe that answers whether delayed work (a timer, a queued write) is still to come. */
export function registerPendingWork(probe: () => boolean): void {
  pendingWork.add(probe)
}

/** True when no call is in flight and no registered work is pending. */
export function isSettled(): boolean {
  return callsInFlight === 0 && ![...pendingWork].some((pending) => pending())
}

if (overHttp && typeof window !== 'undefined') (window as { __tesselogSettled?: () => boolean }).__tesselogSettled = isSettled

// ---- the workspace a call belongs to. A call that names a workspace (its `root`,
// or the `path` of that workspace's settings) belongs to the workspace open when it
// starts. Its answer, or its failure, reaches the page only while that same opening
// of the workspace is still shown: after a close, or once another workspace (or the
// same one again) was opened, the call rejects with LATE_REPLY instead. Callers show
// nothing for it and change no data (`notify` drops any text built from it).

/** The rejection of a call whose workspace was closed or replaced before it settled. */
export const LATE_REPLY = 'the workspace changed while the call ran'

/** True for the rejection of a call whose workspace is no longer the one shown. */
export function isLateReply(e: unknown): boolean {
  return e === LATE_REPLY
}

// The workspace settings commands name their workspace under `path`.
const WORKSPACE_BY_PATH = new Set(['read_agent_config', 'write_agent_config', 'read_ai_behavior', 'write_ai_behavior'])

// Text typed in a workspace is written to it even when its write leaves after the
// workspace closed (it was queued behind the write in flight); only its answer is dropped.
const SENT_AFTER_CLOSE = new Set(['write_draft'])

/** The workspace a call names, or undefined for a call of the application as a whole. */
function workspaceOf(cmd: string, args: Record<string, unknown>): string | undefined {
  if (typeof args.root === 'string') return args.root
  if (WORKSPACE_BY_PATH.has(cmd) && typeof args.path === 'string') return args.path
  return undefined
}

// The open workspace and its opening's number; null until the page tells (pages
// without a workspace store bind no call).
let shown: { root: string | null; opening: number } | null = null

/**
 * Taken when a task of several calls starts: answers true once the workspace then
 * shown was closed or replaced, so the task stops and says nothing.
 */
export function workspaceLeft(): () => boolean {
  const opening = shown?.opening
  return () => shown !== null && shown.opening !== opening
}

/** Tells the transport which workspace the page now shows (null: none); each call starts a new opening. */
export function showWorkspace(root: string | null): void {
  shown = { root, opening: (shown?.opening ?? 0) + 1 }
}

/** Calls a command (or a "plugin:…" operation) and resolves with its JSON result. */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const handler = overHttp ? { postMessage: postOverHttp } : window.webkit?.messageHandlers?.tesselog
  if (!handler) throw HOST_MISSING
  const workspace = workspaceOf(cmd, args)
  // A call for a workspace that is not the one shown (a step of a chain begun before
  // a close) is not sent at all, but for a draft write; either way nobody hears of it.
  const elsewhere = workspace !== undefined && shown !== null && shown.root !== workspace
  if (elsewhere && !SENT_AFTER_CLOSE.has(cmd)) throw LATE_REPLY
  const left = workspaceLeft()
  const late = () => elsewhere || (workspace !== undefined && left())
  let raw: unknown
  callsInFlight++
  try {
    raw = await handler.postMessage(JSON.stringify({ cmd, args }, wellFormedValue))
  } catch (e) {
    throw late() ? LATE_REPLY : errorText(e)
  } finally {
    callsInFlight--
  }
  if (late()) throw LATE_REPLY
  let reply: HostReply
  try {
    reply = JSON.parse(String(raw)) as HostReply
  } catch {
    throw `malformed reply to ${cmd}`
  }
  if (reply && reply.ok === true) return reply.value as T
  if (reply && reply.ok === false) {
    const text = typeof reply.error === 'string' ? reply.error : JSON.stringify(reply.error)
    rememberErrorKind(text, reply.kind)
    throw text
  }
  throw `malformed reply to ${cmd}`
}

/** Registers a handler for an event from the program; resolves with its remover. */
export async function listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  const id = nextListenerId++
  let handlers = listeners.get(event)
  if (!handlers) {
    handlers = new Map()
    listeners.set(event, handlers)
  }
  handlers.set(id, handler as EventHandler<unknown>)
  return () => {
    const current = listeners.get(event)
    if (!current) return
    current.delete(id)
    if (current.size === 0) listeners.delete(event)
  }
}

/** Sends an event to the program (for example "llm-cancel"). */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit', { event, payload: payload ?? null })
}
