// Pieces both boards draw around a drag: the banner over the help line (so the
// columns do not move under the pointer), the ghost under the pointer, and the
// frame of a drop zone and the icon buttons in its header.
import type { ReactNode } from 'react'
import { cn } from '@/lib/cn'

export function HelpLine({ children, banner }: { children: ReactNode; banner: ReactNode }) {
  return (
    <div className="relative mb-2">
      <p className="text-xs text-muted-foreground">{children}</p>
      {banner}
    </div>
  )
}

export function DragBanner({ active, hoveredLabel, noDrop }: { active: boolean; hoveredLabel: string | null; noDrop: string }) {
  if (!active) return null
  return (
    <div
      className={cn(
        'absolute inset-x-0 -inset-y-1 flex items-center rounded-md border px-3 text-xs',
        hoveredLabel ? 'border-accent bg-background text-foreground' : 'border-destructive/50 bg-background text-destructive',
      )}
      role="status"
    >
      {hoveredLabel ? (
        <>
          <span className="font-semibold">松手</span>
          {hoveredLabel}
        </>
      ) : (
        noDrop
      )}
    </div>
  )
}

export function DragGhost({ x, y, overZone, children }: { x: number; y: number; overZone: boolean; children: ReactNode }) {
  return (
    <div
      data-drag-ghost
      className={cn(
        'pointer-events-none fixed z-50 max-w-56 -translate-x-1/2 -translate-y-1/2 truncate rounded-md border bg-popover px-2.5 py-1 text-xs text-popover-foreground shadow-lg',
        overZone ? 'border-accent' : 'opacity-60',
      )}
      style={{ left: x, top: y }}
    >
      {children}
    </div>
  )
}

export function DropZone({
  id,
  name,
  hovered,
  className,
  children,
}: {
  id: string
  name?: string
  hovered: boolean
  className?: string
  children: ReactNode
}) {
  return (
    <section
      data-drop-zone={id}
      data-drop-name={name}
      className={cn(
        'flex min-h-0 flex-col rounded-md border transition-colors',
        hovered ? 'border-accent bg-accent/5' : 'border-border',
        className,
      )}
    >
      {children}
    </section>
  )
}

/** An icon button in a drop zone's header; pressing it never starts a drag. */
export function ZoneHeaderButton({
  label,
  className,
  onClick,
  children,
}: {
  label: string
  className?: string
  onClick: () => void
  children: ReactNode
}) {
  return (
    <button
      type="button"
      data-no-drag
      // Drawn anew for another goal or topic, it is found again by its label.
      data-focus-key={`zone:${label}`}
      aria-label={label}
      title={label}
      className={cn('rounded p-1 text-muted-foreground hover:bg-muted', className)}
      onClick={onClick}
    >
      {children}
    </button>
  )
}
