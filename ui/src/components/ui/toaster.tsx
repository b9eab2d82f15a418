import type { CSSProperties, MouseEvent, ReactNode } from 'react'
import { CircleCheck, Info, LoaderCircle, OctagonX, TriangleAlert } from 'lucide-react'
import { Toaster as Sonner } from 'sonner'
import { useTheme } from '@/components/theme'

// A click on a toast's icon closes that toast: it clicks the (invisible) close
// button of its own list item.
function closeOwnToast(e: MouseEvent<HTMLElement>) {
  e.stopPropagation()
  const item = e.currentTarget.closest('[data-sonner-toast]')
  item?.querySelector<HTMLButtonElement>('button[aria-label="Close toast"]')?.click()
}

function Closer({ children }: { children: ReactNode }) {
  return (
    <span title="点击关闭" onClick={closeOwnToast} className="pointer-events-auto inline-flex cursor-pointer">
      {children}
    </span>
  )
}

export function Toaster() {
  // The app's colour set, not the system's: a dark app on a light system shows dark toasts.
  const { resolvedTheme } = useTheme()
  return (
    <Sonner
      position="bottom-left"
      theme={resolvedTheme}
      // Clear of the navigation rail (and its settings button) and the status bar.
      offset={{ left: 68, bottom: 36 }}
      closeButton
      // A toast never stands in the way: the pointer goes through it to whatever lies
      // below (a page's buttons sit along the same edge), except on the toast's own
      // icon and action button.
      className="pointer-events-none"
      toastOptions={{
        classNames: {
          toast: '!pointer-events-none',
          // Not there for the pointer (the icon closes the toast), but a Tab that
          // lands on it shows it: the focus never sits on nothing to be seen.
          closeButton: 'opacity-0 pointer-events-none focus-visible:opacity-100',
          // sonner draws the action in inverted grey; here it follows the colour set.
          actionButton: '!pointer-events-auto !bg-secondary !text-secondary-foreground hover:!bg-muted !border !border-border',
          // A failure toast stays within three or four lines: what failed (two at most),
          // then its cause and what to do.
          error: '[&_[data-title]]:line-clamp-2 [&_[data-description]]:line-clamp-2',
          warning: '[&_[data-title]]:line-clamp-2 [&_[data-description]]:line-clamp-2',
        },
      }}
      icons={{
        success: <Closer><CircleCheck className="size-4" /></Closer>,
        info: <Closer><Info className="size-4" /></Closer>,
        warning: <Closer><TriangleAlert className="size-4" /></Closer>,
        error: <Closer><OctagonX className="size-4" /></Closer>,
        loading: <Closer><LoaderCircle className="size-4 animate-spin" /></Closer>,
      }}
      style={
        {
          '--normal-bg': 'var(--popover)',
          '--normal-text': 'var(--popover-foreground)',
          '--normal-border': 'var(--border)',
          '--border-radius': 'var(--radius)',
        } as CSSProperties
      }
    />
  )
}
