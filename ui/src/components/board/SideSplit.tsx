// A board row whose left column sits in the page's resizable side pane.
import type { ReactNode } from 'react'
import { SidePaneLayout } from '@/components/SidePaneLayout'

export function SideSplit({ pageKey, side, children }: { pageKey: string; side: ReactNode; children: ReactNode }) {
  return (
    <SidePaneLayout
      pageKey={pageKey}
      side={side}
      sideClassName="flex min-h-0 flex-col rounded-md border"
      handleClassName="mx-1 bg-transparent"
      mainClassName="flex min-h-0 gap-2"
    >
      {children}
    </SidePaneLayout>
  )
}
