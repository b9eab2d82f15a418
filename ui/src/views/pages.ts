// The pages of the rail, in rail order: the one list the frame, the rail and the
// debug bridge read.
import type { PageId } from '@/stores/navStore'
import type { PageEntry } from './pageEntry'
import { page as journal } from './journal/page'
import { page as goals } from './goals/page'
import { page as board } from './board/page'
import { page as graph } from './graph/page'
import { page as todo } from './todo/page'

export const PAGES: readonly PageEntry[] = [journal, goals, board, graph, todo]

export const PAGE_IDS: readonly string[] = PAGES.map((p) => p.id)

export const isPageId = (value: string | null): value is PageId => value !== null && PAGE_IDS.includes(value)

export function pageEntry(id: PageId): PageEntry {
  return PAGES.find((p) => p.id === id) ?? PAGES[0]
}
