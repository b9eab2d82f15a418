// Stand-ins for the pages that are built separately; each only names its page.
import { useEffect } from 'react'
import { X } from 'lucide-react'
import { Button } from '@/components/ui/button'
import { useNavStore } from '@/stores/navStore'

function Placeholder({ page, label }: { page: string; label: string }) {
  return (
    <div data-page={page} className="flex flex-1 items-center justify-center text-sm text-muted-foreground">
      {label}
    </div>
  )
}

export const JournalPage = () => <Placeholder page="record" label="日志" />
export const GoalsPage = () => <Placeholder page="goal" label="目标" />
export const TopicBoardPage = () => <Placeholder page="board" label="看板" />
export const GraphPage = () => <Placeholder page="graph" label="图谱" />
export const TodoPage = () => <Placeholder page="todo" label="待办" />

export function SettingsPage({ onClose }: { onClose: () => void }) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && onClose()
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [onClose])
  return (
    <div data-page="settings" className="flex h-full flex-col">
      <div className="flex justify-end p-2">
        <Button variant="ghost" size="icon-sm" title="关闭" aria-label="关闭" onClick={onClose}>
          <X />
        </Button>
      </div>
      <Placeholder page="settings" label="设置" />
    </div>
  )
}

export function FocusMode() {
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
