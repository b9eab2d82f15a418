// Icons drawn in every row of a long list, each drawn once in a hidden sprite and
// referenced from the rows: a row's icon is then two elements and no React work of
// its own (a lucide icon builds its whole drawing for every use).
import type { LucideIcon } from 'lucide-react'
import { cn } from '@/lib/cn'

/** The drawings, once per page, under the ids given (unique in the document). */
export function IconSprite({ icons }: { icons: Record<string, LucideIcon> }) {
  return (
    <svg aria-hidden width="0" height="0" className="pointer-events-none absolute">
      {Object.entries(icons).map(([id, Icon]) => (
        <symbol key={id} id={id} viewBox="0 0 24 24">
          <Icon />
        </symbol>
      ))}
    </svg>
  )
}

/** One use of a sprite's drawing, sized as a lucide icon (`size-*` classes). */
export function SpriteIcon({ id, className }: { id: string; className?: string }) {
  return (
    <svg aria-hidden viewBox="0 0 24 24" className={cn('lucide', className)}>
      <use href={`#${id}`} />
    </svg>
  )
}
