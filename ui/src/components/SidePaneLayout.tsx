// A page body split in two: a resizable side pane on the left, whose width is
// kept per page and workspace, and the page's main area on the right.
import { createContext, useContext, type ReactNode } from 'react'
import { ResizableHandle, ResizablePanel, ResizablePanelGroup } from '@/components/ui/resizable'
import { cn } from '@/lib/cn'
import { useResizableSidebar } from '@/components/useResizableSidebar'

/** The open workspace root the side panes keep their widths under; the frame provides it. */
export const SidePaneWorkspace = createContext<string | null>(null)

type Props = {
  pageKey: string
  side: ReactNode
  children: ReactNode
  /** The page id the frame and the tests find the page by. */
  dataPage?: string
  className?: string
  sideClassName?: string
  handleClassName?: string
  mainClassName?: string
}

export function SidePaneLayout({ pageKey, side, children, dataPage, className, sideClassName, handleClassName, mainClassName }: Props) {
  const { containerRef, panelRef, onLayout, defaultSizePct, minSizePct, maxSizePct } = useResizableSidebar(pageKey, useContext(SidePaneWorkspace))
  return (
    <div ref={containerRef} data-page={dataPage} className={cn('flex min-h-0 flex-1', className)}>
      <ResizablePanelGroup direction="horizontal" onLayout={onLayout}>
        <ResizablePanel ref={panelRef} defaultSize={defaultSizePct} minSize={minSizePct} maxSize={maxSizePct} className={sideClassName}>
          {side}
        </ResizablePanel>
        <ResizableHandle className={handleClassName} />
        <ResizablePanel defaultSize={100 - defaultSizePct} className={mainClassName}>
          {children}
        </ResizablePanel>
      </ResizablePanelGroup>
    </div>
  )
}
