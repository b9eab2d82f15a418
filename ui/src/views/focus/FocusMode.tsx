import { Button } from '@/components/ui/button'
import { useNavStore } from '@/stores/navStore'

export default function FocusMode() {
  const exitFocusMode = useNavStore((s) => s.exitFocusMode)
  return (
    <div data-page="focus" className="flex h-full flex-col items-center justify-center gap-3 text-sm text-muted-foreground">
      专注模式
      <Button variant="outline" size="sm" onClick={exitFocusMode}>
        关闭
      </Button>
    </div>
  )
}
