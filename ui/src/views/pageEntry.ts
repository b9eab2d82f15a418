// What a page tells the frame about itself. Each page folder exports one entry
// (its page.ts); app/pages.ts lists them once for the rail and the frame.
import type { ComponentType, LazyExoticComponent } from 'react'
import type { LucideIcon } from 'lucide-react'
import type { PageId } from '@/stores/navStore'

export type PageEntry = {
  id: PageId
  /** Rail label and tooltip. */
  label: string
  icon: LucideIcon
  /** Loaded when the page is first shown. */
  component: LazyExoticComponent<ComponentType>
  /** Starts loading the page's code ahead of its first showing (the same chunk `component` loads). */
  prefetch?: () => Promise<unknown>
}
