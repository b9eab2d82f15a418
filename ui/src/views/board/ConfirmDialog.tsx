// A modal yes/no question with the page's own text, answered as a promise.
import { useCallback, useRef, useState, type ReactNode } from 'react'
import { Button } from '@/components/ui/button'
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogTitle } from '@/components/ui/dialog'

export function useConfirm(): [ReactNode, (text: string) => Promise<boolean>] {
  const [text, setText] = useState<string | null>(null)
  const answer = useRef<((yes: boolean) => void) | null>(null)

  const ask = useCallback(
    (question: string) =>
      new Promise<boolean>((resolve) => {
        answer.current?.(false)
        answer.current = resolve
        setText(question)
      }),
    [],
  )
  const close = (yes: boolean) => {
    answer.current?.(yes)
    answer.current = null
    setText(null)
  }

  const [title, ...rest] = (text ?? '').split('\n')
  const dialog = (
    <Dialog open={text !== null} onOpenChange={(open) => !open && close(false)}>
      <DialogContent showCloseButton={false} className="sm:max-w-md" data-confirm>
        <DialogTitle className="text-base leading-normal">{title}</DialogTitle>
        <DialogDescription className="text-sm text-muted-foreground">{rest.join('\n')}</DialogDescription>
        <DialogFooter>
          <Button variant="ghost" onClick={() => close(false)}>
            取消
          </Button>
          <Button variant="destructive" autoFocus onClick={() => close(true)}>
            确定
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  )
  return [dialog, ask]
}
