// A node's type as the canvas draws it: its shape in its fill and border colours.
// The legend shows one for each type; a list of nodes puts one before each name, so
// that a goal and a topic of the same name are told apart.
import { cn } from '@/lib/cn'
import { nodeStyles, type NodeType } from './graphModel'

const SHAPE: Record<NodeType, string> = {
  record: 'size-2.5 rounded-[3px]',
  goal: 'size-2.5 rounded-full',
  // A square turned on its corner: the diamond.
  topic: 'mx-px size-2 rotate-45',
}

export function NodeShape({ type, className }: { type: NodeType; className?: string }) {
  const style = nodeStyles[type]
  return (
    <span
      aria-hidden
      data-shape={type}
      className={cn('inline-block shrink-0 border-2', SHAPE[type], className)}
      style={{ backgroundColor: style.fill, borderColor: style.border }}
    />
  )
}
