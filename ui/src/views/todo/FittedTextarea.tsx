// A text area whose height follows its content after every change of its value:
// the content's height between `min` and `max` pixels, or, with `step`, the least
// of min + k × step that holds it (at most `max`).
import { useLayoutEffect, useRef, type ComponentProps } from 'react'
import { Textarea } from '@/components/ui/textarea'
import { cn } from '@/lib/cn'
import { steppedHeight } from '@/views/todo/focus/geometry'

export function FittedTextarea({
  value,
  className,
  min,
  max,
  step,
  ref: outer,
  ...props
}: ComponentProps<typeof Textarea> & {
  value: string
  min: number
  max: number
  step?: number
}) {
  const own = useRef<HTMLTextAreaElement | null>(null)
  useLayoutEffect(() => {
    const el = own.current
    if (!el) return
    el.style.height = '0px' // so the scroll height is the content's, not the old box's
    const h = el.scrollHeight
    el.style.height = `${step ? steppedHeight(h, min, step, max) : Math.min(Math.max(h, min), max)}px`
  }, [value, min, max, step])
  const setRef = (el: HTMLTextAreaElement | null) => {
    own.current = el
    if (typeof outer === 'function') outer(el)
    else if (outer) outer.current = el
  }
  return <Textarea ref={setRef} value={value} className={cn('resize-none font-sans', className)} {...props} />
}
