// What a page tells the frame about itself. Each page folder exports one entry
// (its page.ts); views/pages.ts lists them once for the rail, the frame and the
// debug bridge.
import type { ComponentType, LazyExoticComponent } from 'react'
import type { LucideIcon } from 'lucide-react'
import type { PageId } from '@/stores/navStore'

/** What a debug-bridge instruction gets to work with. */
export type BridgeContext = {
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

export type PageEntry = {
  id: PageId
  /** Rail label and tooltip. */
  label: string
  icon: LucideIcon
  /** Loaded when the page is first shown. */
  component: LazyExoticComponent<ComponentType>
  /** Debug-bridge instructions this page answers, by instruction name. */
  bridge?: Record<string, BridgeInstruction>
}
