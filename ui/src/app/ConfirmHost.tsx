// The app's one confirmation dialog, mounted once beside the pages; questions come
// from confirmAction. Radix keeps the focus inside while it is open; 确定 has the
// focus first, Escape answers 取消.
import { QuotedNames } from '@/components/QuotedNames'
import { Button } from '@/components/ui/button'
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogTitle } from '@/components/ui/dialog'
import { answerConfirm, confirmOpener, useConfirmStore } from '@/stores/confirmStore'

export function ConfirmHost() {
  const question = useConfirmStore((s) => s.question)
  const [title, ...rest] = (question?.text ?? '').split('\n')
  return (
    <Dialog open={question !== null} onOpenChange={(open) => !open && answerConfirm(false)}>
      <DialogContent
        showCloseButton={false}
        className="sm:max-w-md"
        data-confirm
        // Closed, the focus goes back to what had it when the question came, never
        // to the document's body.
        onCloseAutoFocus={(e) => {
          const el = confirmOpener()
          if (el instanceof HTMLElement && el.isConnected) {
            e.preventDefault()
            el.focus()
          }
        }}
      >
        <DialogTitle className="text-base leading-normal">
          <QuotedNames text={title} />
        </DialogTitle>
        <DialogDescription className="text-sm whitespace-pre-line text-muted-foreground">
          <QuotedNames text={rest.join('\n')} />
        </DialogDescription>
        <DialogFooter>
          <Button variant="ghost" onClick={() => answerConfirm(false)}>
            取消
          </Button>
          <Button variant="destructive" autoFocus onClick={() => answerConfirm(true)}>
            确定
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  )
}
