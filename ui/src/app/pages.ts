// The pages of the rail, in rail order: the one list the frame, the rail and the
// debug bridge read.
import type { Transport } from '@/lib/ipc'
import { useNavStore, type PageId } from '@/stores/navStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import type { PageEntry } from '@/views/pageEntry'
import { page as journal } from '@/views/journal/page'
import { page as goals } from '@/views/goals/page'
import { page as board } from '@/views/board/page'
import { page as graph } from '@/views/graph/page'
import { page as todo } from '@/views/todo/page'

export const PAGES: readonly PageEntry[] = [journal, goals, board, graph, todo]

export const PAGE_IDS: readonly string[] = PAGES.map((p) => p.id)

export const isPageId = (value: string | null): value is PageId => value !== null && PAGE_IDS.includes(value)

export function pageEntry(id: PageId): PageEntry {
  return PAGES.find((p) => p.id === id) ?? PAGES[0]
}

const ignore = () => {}

/** Starts loading a page's code; a failure is left to the page's own load to report. */
export function prefetchPage(id: PageId) {
  pageEntry(id).prefetch?.().catch(ignore)
}

/**
 * Loads every page's code once the browser is idle, one page an idle period: the
 * requests of all the pages at once take the main thread for tens of milliseconds,
 * which a page chosen meanwhile would wait behind when its answers come. Returns a
 * cancel.
 */
export function prefetchPagesWhenIdle(): () => void {
  if (typeof window.requestIdleCallback !== 'function') {
    const id = setTimeout(() => PAGES.forEach((p) => p.prefetch?.().catch(ignore)), 300)
    return () => clearTimeout(id)
  }
  const waiting = [...PAGES]
  let id = 0
  const next = () => {
    waiting.shift()?.prefetch?.().catch(ignore)
    if (waiting.length > 0) id = window.requestIdleCallback(next, { timeout: 2000 })
  }
  id = window.requestIdleCallback(next, { timeout: 2000 })
  return () => window.cancelIdleCallback(id)
}

/**
 * Sends the shown page's first reads over `transport` the moment a workspace opens
 * or another page is chosen, before React draws it; returns the unsubscribe.
 */
export function readAheadOnShow(transport: Transport): () => void {
  const send = (id: PageId, root: string) => {
    const entry = pageEntry(id)
    if (entry.readAhead) transport.readAheads.send(() => entry.readAhead?.(transport, root))
  }
  const offRoot = useWorkspaceStore.subscribe((now, before) => {
    if (now.root !== null && now.root !== before.root) send(useNavStore.getState().activePage, now.root)
  })
  const offPage = useNavStore.subscribe((now, before) => {
    const root = useWorkspaceStore.getState().root
    if (root !== null && now.activePage !== before.activePage) send(now.activePage, root)
  })
  return () => {
    offRoot()
    offPage()
  }
}
