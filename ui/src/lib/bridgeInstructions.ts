// The debug bridge's instructions that belong to a page: each page's entry names
// the ones it answers (PageEntry.bridge), so the bridge itself knows no page.
import type { Transport } from './ipc'

/** What a debug-bridge instruction gets to work with. */
export type BridgeContext = {
  /** The transport the bridge was handed; the instruction's calls go over it. */
  transport: Transport
  /** The open workspace root, or null. */
  root: string | null
  /** The parsed payload (an empty object when it was not JSON or null). */
  payload: unknown
  /** A payload key as text; null when absent or null (or the payload is no object). */
  text: (key: string) => string | null
  /** Sends a debug-log entry with the source "debug-bridge". */
  log: (level: string, action: string, status: string, detail?: string) => void
}

/** Carries out one queued instruction; the bridge waits for it before the next. */
export type BridgeInstruction = (ctx: BridgeContext) => void | Promise<void>

/** A page's instructions by name. */
export type BridgeInstructions = Readonly<Record<string, BridgeInstruction>>
