// The page's one transport to the desktop program: commands (`invoke`), events from
// the program (`listen`) and events to it (`emit`).
//
// A call is posted to the script message handler "tesselog" as the JSON text
// {cmd, args}; the program answers with the JSON text {"ok":true,"value":…} or
// {"ok":false,"error":"…","kind":"…","steps":["…",…]}. A call that fails rejects
// with a `CommandError`: the kind of failure (the one the program named, a late
// reply, or a failure of the page's own side of the call), the core's text,
// unchanged, and the steps that failed (outermost first, the cause last). Callers
// choose what to do by the kind; the steps are shown, the text logged and copied.
//
// Events arrive as window.__tesselog__.dispatch(name, payload), called by the
// program with JSON-encoded arguments only.
//
// Browser-test builds (vite --mode testhost) talk to the test host over HTTP
// instead: POST /invoke with the same message and reply, GET /events for events.
// The switch is a build-time constant, so release bundles hold no HTTP transport.
//
// The transport is an instance (`createTransport`) holding its own state: the
// listeners, the calls in flight, the workspace shown and the reads sent ahead. The page makes one when it
// starts and hands it down through `TransportProvider`; the window keeps it, since
// the program reaches the page through the window. Tests make their own.
import { createContext, useContext } from 'react'
import { createReadAheads, type ReadAheads } from './readAhead'

export type EventPayload<T> = { event: string; payload: T }
export type EventHandler<T> = (event: EventPayload<T>) => void
export type UnlistenFn = () => void

type HostReply = { ok: true; value: unknown } | { ok: false; error: unknown; kind?: unknown; steps?: unknown }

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
  'disabled',
  'internal',
] as const
export type ErrorKind = (typeof ERROR_KINDS)[number]

/**
 * The kind of a failed call: one the program named; `late_reply`, a call whose
 * workspace was closed or replaced before it settled (callers show nothing for it and
 * change no data); or `page`, a failure of the page's own side (no host, a reply that
 * is not one, a check of the page itself).
 */
export type FailureKind = ErrorKind | 'late_reply' | 'page'

const KNOWN_KINDS: ReadonlySet<string> = new Set(ERROR_KINDS)

/**
 * A failed call: its kind, its whole text exactly as the program wrote it, and the
 * steps that failed, outermost first (none given: the text is the one step).
 */
export class CommandError extends Error {
  readonly kind: FailureKind
  readonly text: string
  readonly steps: readonly string[]
  constructor(kind: FailureKind, text: string, steps?: readonly string[]) {
    super(text)
    this.name = 'CommandError'
    this.kind = kind
    this.text = text
    this.steps = steps && steps.length > 0 ? steps : [text]
  }
}

/** The text of the rejection of a call whose workspace was closed or replaced before it settled. */
export const LATE_REPLY = 'the workspace changed while the call ran'

export const HOST_MISSING = 'Tesselog host is not available'

/** The kind of a rejection: a failed call's own, else `page` (the page's own failure). */
export function failureKind(e: unknown): FailureKind {
  return e instanceof CommandError ? e.kind : 'page'
}

/** True for the rejection of a call whose workspace is no longer the one shown. */
export function isLateReply(e: unknown): boolean {
  return failureKind(e) === 'late_reply'
}

/** The steps of a rejection: a failed call's own, else its text as one step. */
export function errorSteps(e: unknown): readonly string[] {
  return e instanceof CommandError ? e.steps : [errorText(e)]
}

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
    __tesselogTransport__?: Transport
  }
}

declare const __TESSELOG_TEST_HOST__: boolean

const overHttp = typeof __TESSELOG_TEST_HOST__ !== 'undefined' && __TESSELOG_TEST_HOST__

// The workspace settings commands name their workspace under `path`.
const WORKSPACE_BY_PATH: ReadonlySet<string> = new Set([
  'read_agent_config',
  'write_agent_config',
  'read_ai_behavior',
  'write_ai_behavior',
])

// Text typed in a workspace is written to it even when its write leaves after the
// workspace closed (it was queued behind the write in flight); only its answer is dropped.
const SENT_AFTER_CLOSE: ReadonlySet<string> = new Set(['write_draft'])

/** The workspace a call names, or undefined for a call of the application as a whole. */
function workspaceOf(cmd: string, args: Record<string, unknown>): string | undefined {
  if (typeof args.root === 'string') return args.root
  if (WORKSPACE_BY_PATH.has(cmd) && typeof args.path === 'string') return args.path
  return undefined
}

/** The reply a host's answer stands for, or a `page` failure for one that is none. */
function replyOf(cmd: string, raw: unknown): { ok: true; value: unknown } {
  let reply: HostReply
  try {
    reply = JSON.parse(String(raw)) as HostReply
  } catch {
    throw new CommandError('page', `malformed reply to ${cmd}`)
  }
  if (reply && reply.ok === true) return reply
  if (reply && reply.ok === false) {
    const text = typeof reply.error === 'string' ? reply.error : JSON.stringify(reply.error)
    const kind = typeof reply.kind === 'string' && KNOWN_KINDS.has(reply.kind) ? (reply.kind as ErrorKind) : 'unknown'
    const steps = Array.isArray(reply.steps) && reply.steps.every((s) => typeof s === 'string') ? (reply.steps as string[]) : undefined
    throw new CommandError(kind, text, steps)
  }
  throw new CommandError('page', `malformed reply to ${cmd}`)
}

export interface Transport {
  /** Calls a command (or a "plugin:…" operation) and resolves with its JSON result; rejects with a `CommandError`. */
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>
  /** Registers a handler for an event from the program; resolves with its remover. */
  listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn>
  /** Sends an event to the program (for example "llm-cancel"). */
  emit(event: string, payload?: unknown): Promise<void>
  /** Hands an event from the program to its listeners. */
  dispatch(event: string, payload: unknown): void
  /** Tells the transport which workspace the page now shows (null: none); each call starts a new opening. */
  showWorkspace(root: string | null): void
  /**
   * Taken when a task of several calls starts: answers true once the workspace then
   * shown was closed or replaced, so the task stops and says nothing.
   */
  workspaceLeft(): () => boolean
  /** Registers a probe that answers whether delayed work (a timer, a queued write) is still to come. */
  registerPendingWork(probe: () => boolean): void
  /** True when no call is in flight and no registered work is pending. */
  isSettled(): boolean
  /** The reads sent ahead of their views over this transport (see readAhead.ts). */
  readonly readAheads: ReadAheads
}

export type TransportOptions = {
  /** Where calls are posted; by default the window's message handler (or the test host over HTTP). */
  post?: () => MessageHandler | undefined
}

/** A transport of its own: its listeners, calls in flight and the workspace shown. */
export function createTransport(options: TransportOptions = {}): Transport {
  const listeners = new Map<string, Map<number, EventHandler<unknown>>>()
  let nextListenerId = 1
  let callsInFlight = 0
  const pendingWork = new Set<() => boolean>()
  // The open workspace and its opening's number; null until the page tells (pages
  // without a workspace store bind no call). A call that names a workspace (its
  // `root`, or the `path` of that workspace's settings) belongs to the workspace
  // open when it starts. Its answer, or its failure, reaches the page only while
  // that same opening is still shown: after a close, or once another workspace (or
  // the same one again) was opened, the call rejects as a late reply instead.
  let shown: { root: string | null; opening: number } | null = null
  const handlerOf = options.post ?? defaultHandler

  const workspaceLeft = () => {
    const opening = shown?.opening
    return () => shown !== null && shown.opening !== opening
  }

  const invoke = async <T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> => {
    const handler = handlerOf()
    if (!handler) throw new CommandError('page', HOST_MISSING)
    const workspace = workspaceOf(cmd, args)
    // A call for a workspace that is not the one shown (a step of a chain begun before
    // a close) is not sent at all, but for a draft write; either way nobody hears of it.
    const elsewhere = workspace !== undefined && shown !== null && shown.root !== workspace
    if (elsewhere && !SENT_AFTER_CLOSE.has(cmd)) throw new CommandError('late_reply', LATE_REPLY)
    const left = workspaceLeft()
    const late = () => elsewhere || (workspace !== undefined && left())
    let raw: unknown
    callsInFlight++
    try {
      raw = await handler.postMessage(JSON.stringify({ cmd, args }, wellFormedValue))
    } catch (e) {
      throw late() ? new CommandError('late_reply', LATE_REPLY) : new CommandError('page', errorText(e))
    } finally {
      callsInFlight--
    }
    if (late()) throw new CommandError('late_reply', LATE_REPLY)
    return replyOf(cmd, raw).value as T
  }

  const transport: Transport = {
    invoke,
    async listen<T>(event: string, handler: EventHandler<T>) {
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
    },
    async emit(event, payload) {
      await invoke('plugin:event|emit', { event, payload: payload ?? null })
    },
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
    showWorkspace(root) {
      shown = { root, opening: (shown?.opening ?? 0) + 1 }
    },
    workspaceLeft,
    registerPendingWork(probe) {
      pendingWork.add(probe)
    },
    isSettled() {
      return callsInFlight === 0 && ![...pendingWork].some((pending) => pending())
    },
    readAheads: createReadAheads(),
  }
  return transport
}

// ---- the window's transport over the test host (browser-test builds only).

// The test host answers only calls that carry the token of the page's address (`/?token=…`).
function hostToken(): string {
  return new URLSearchParams(window.location.search).get('token') ?? ''
}

function defaultHandler(): MessageHandler | undefined {
  if (overHttp) return { postMessage: postOverHttp }
  return typeof window === 'undefined' ? undefined : window.webkit?.messageHandlers?.tesselog
}

async function postOverHttp(message: string): Promise<unknown> {
  const res = await fetch('/invoke', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Tesselog-Token': hostToken() },
    body: message,
  })
  return res.text()
}

// Long-polls the test host for events and hands each to the transport, in order.
async function pollEvents(transport: Transport) {
  const token = hostToken()
  let after = -1
  for (;;) {
    try {
      const res = await fetch(`/events?after=${after}`, { headers: { 'X-Tesselog-Token': token } })
      const batch = (await res.json()) as { last: number; events: { seq: number; event: string; payload: unknown }[] }
      for (const e of batch.events) {
        if (e.seq > after) transport.dispatch(e.event, e.payload)
      }
      after = batch.last
      // Tests wait for this before sending the page an event.
      ;(window as { __tesselogEventsReady?: boolean }).__tesselogEventsReady = true
    } catch {
      await new Promise((r) => setTimeout(r, 200))
    }
  }
}

/**
 * The window's transport: made on first use and kept by the window, which the
 * program calls back through (`window.__tesselog__.dispatch`). Browser-test builds
 * also poll the test host for events and offer `window.__tesselogSettled`.
 */
export function windowTransport(): Transport {
  const existing = window.__tesselogTransport__
  if (existing) return existing
  const transport = createTransport()
  window.__tesselogTransport__ = transport
  window.__tesselog__ = { dispatch: (event, payload) => transport.dispatch(event, payload) }
  if (overHttp) {
    ;(window as { __tesselogSettled?: () => boolean }).__tesselogSettled = () => transport.isSettled()
    void pollEvents(transport)
  }
  return transport
}

// ---- handed down to the views.

/** The transport the views below it use; the page's entry provides the window's. */
export const TransportContext = createContext<Transport | null>(null)
export const TransportProvider = TransportContext.Provider

export const NO_TRANSPORT = 'useTransport() needs a TransportProvider above it'

/** The transport handed down to this component; a component with none above it is a fault of the page. */
export function useTransport(): Transport {
  const transport = useContext(TransportContext)
  if (!transport) throw new Error(NO_TRANSPORT)
  return transport
}
