// A board row whose left column sits in the page's resizable side pane.
import type { ReactNode } from 'react'
import { ResizableHandle, ResizablePanel, ResizablePanelGroup } from '@/components/ui/resizable'
import { useResizableSidebar } from '@/lib/useResizableSidebar'

export function SideSplit({ pageKey, side, children }: { pageKey: string; side: ReactNode; children: ReactNode }) {
  const { containerRef, panelRef, onLayout, defaultSizePct, minSizePct, maxSizePct } = useResizableSidebar(pageKey)
  return (
    <div ref={containerRef} className="flex min-h-0 flex-1">
      <ResizablePanelGroup direction="horizontal" onLayout={onLayout}>
        <ResizablePanel
          ref={panelRef}
          defaultSize={defaultSizePct}
          minSize={minSizePct}
          maxSize={maxSizePct}
          className="flex min-h-0 flex-col rounded-md border"
        >
          {side}
        </ResizablePanel>
        <ResizableHandle className="mx-1 bg-transparent" />
        <ResizablePanel className="flex min-h-0 gap-2">{children}</ResizablePanel>
      </ResizablePanelGroup>
    </div>
  )
}
