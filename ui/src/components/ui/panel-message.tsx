// The message line of a panel (classification, drafts, rename): either the
// panel's own text, or a failure, shown the way a failure toast shows it (what
// failed, then what to do) with its whole text behind "详情" and "复制".
import { useState } from 'react'
import { Button } from '@/components/ui/button'
import { cn } from '@/lib/cn'
import { copyAndSay, errorToastText, failureOf, type Failure } from '@/lib/notify'

/** A panel's own text, or a failed command's failure (its kind, whole text and steps). */
export type PanelNote = string | Failure

/** The note for a rejection, or null when there is nothing to show (its workspace is gone). */
export function failureNote(e: unknown): PanelNote | null {
  const failure = failureOf(e)
  return failure.kind === 'late_reply' ? null : failure
}

export function PanelMessage({ note, className }: { note: PanelNote; className?: string }) {
  const [details, setDetails] = useState(false)
  if (typeof note === 'string') return <div className={cn('text-xs text-destructive', className)}>{note}</div>
  const whole = note.text
  const { title, hint } = errorToastText(note)
  const copy = () => copyAndSay(whole)
  return (
    <div className={cn('flex flex-col gap-0.5 text-xs', className)} data-panel-failure>
      <div className="line-clamp-2 text-destructive">{title}</div>
      {hint && <div className="line-clamp-1 text-muted-foreground">{hint}</div>}
      <div className="flex gap-1">
        {whole !== title && (
          <Button variant="ghost" size="xs" aria-expanded={details} onClick={() => setDetails((d) => !d)}>
            {details ? '收起详情' : '详情'}
          </Button>
        )}
        <Button variant="ghost" size="xs" onClick={() => void copy()}>
          复制
        </Button>
      </div>
      {details && (
        <pre className="max-h-40 overflow-auto rounded border bg-muted/40 p-1.5 font-mono whitespace-pre-wrap break-all text-muted-foreground select-text">
          {whole}
        </pre>
      )}
    </div>
  )
}
