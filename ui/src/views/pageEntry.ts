// What a page tells the frame about itself. Each page folder exports one entry
// (its page.ts); app/pages.ts lists them once for the rail and the frame.
import { createElement, lazy, type ComponentType } from 'react'
import type { LucideIcon } from 'lucide-react'
import type { BridgeInstructions } from '@/lib/bridgeInstructions'
import type { Transport } from '@/lib/ipc'
import type { PageId } from '@/stores/navStore'

export type PageEntry = {
  id: PageId
  /** Rail label and tooltip. */
  label: string
  icon: LucideIcon
  /** Loaded when the page is first shown. */
  component: ComponentType
  /** Starts loading the page's code ahead of its first showing (the same chunk `component` loads). */
  prefetch?: () => Promise<unknown>
  /**
   * Sends the reads the page makes when it is first drawn for `root` over
   * `transport` (inside its `readAheads.send`), the moment a workspace opens on it or it is chosen: they go out
   * together while the page is built, and the page takes their answers.
   */
  readAhead?: (transport: Transport, root: string) => void
  /** Whether the page's code is loaded (so that showing it cannot wait on it). */
  ready?: () => boolean
  /** The debug bridge's instructions the page answers. */
  bridge?: BridgeInstructions
}

/**
 * A page whose code loads on first use or ahead of it (`prefetch`). Once the code
 * is there the page renders at once: a plain lazy component would still suspend on
 * its first showing, and React holds a revealed fallback back for a moment.
 */
export function lazyPage(load: () => Promise<{ default: ComponentType }>): Pick<PageEntry, 'component' | 'prefetch' | 'ready'> {
  let loaded: ComponentType | null = null
  const prefetch = () =>
    load().then((m) => {
      loaded = m.default
      return m
    })
  const Lazy = lazy(prefetch)
  // React reconciles a resolved lazy element with its resolved type, so a page first
  // shown through `Lazy` stays mounted when it later renders the loaded type.
  const component = () => createElement(loaded ?? Lazy)
  return { component, prefetch, ready: () => loaded !== null }
}
