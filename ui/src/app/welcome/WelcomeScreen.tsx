import { useEffect } from 'react'
import { Clock, FolderOpen, LoaderCircle, X } from 'lucide-react'
import { Button } from '@/components/ui/button'
import { ScrollArea } from '@/components/ui/scroll-area'
import { useTransport } from '@/lib/ipc'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { openWorkspaceAtPath } from '@/app/actions/openWorkspace'
import { forgetRecent, refreshRecent } from '@/app/actions/recentWorkspaces'

export function WelcomeScreen({ onOpen }: { onOpen: () => void }) {
  const transport = useTransport()
  const recent = useWorkspaceStore((s) => s.recent)
  // Opening a folder takes a moment (its files are read and indexed): say so meanwhile.
  const opening = useWorkspaceStore((s) => s.isLoading)

  useEffect(() => {
    void refreshRecent(transport)
  }, [transport])

  return (
    <div className="flex min-h-0 flex-1 items-center justify-center overflow-auto bg-muted/30 p-8" aria-busy={opening}>
      <div className="flex w-full max-w-md flex-col gap-6">
        <div className="flex flex-col items-center gap-3 text-center">
          <div className="flex size-14 items-center justify-center rounded-xl bg-primary/10 text-2xl font-bold text-primary">
            T
          </div>
          <h1 className="text-xl font-semibold">Tesselog</h1>
          <p className="text-sm text-pretty text-muted-foreground">
            选择一个文件夹作为日记工作区。配置与数据统一存放在{' '}
            {/* The folder name and "中。" stay on one line. */}
            <span className="whitespace-nowrap">
              <code className="rounded bg-muted px-1 py-0.5 font-mono text-xs">.system/</code> 中。
            </span>
          </p>
        </div>
        <Button size="lg" className="w-full" onClick={onOpen} disabled={opening}>
          {opening ? <LoaderCircle className="animate-spin" /> : <FolderOpen />}
          {opening ? '正在打开工作区…' : '打开 / 新建工作区…'}
        </Button>
        {recent.length > 0 && (
          <div className="flex flex-col gap-2">
            <h2 className="flex items-center gap-1.5 text-xs font-medium text-muted-foreground uppercase">
              <Clock className="size-3.5" />
              最近打开
            </h2>
            <ScrollArea className="rounded-lg border bg-background [&>[data-slot=scroll-area-viewport]]:max-h-64">
              <ul className="divide-y">
                {recent.map((r) => (
                  <li key={r.root} className="group flex items-center gap-2 px-3 py-2 hover:bg-muted/60">
                    <button
                      type="button"
                      title={r.root}
                      disabled={opening}
                      onClick={() => void openWorkspaceAtPath(transport, r.root)}
                      className="flex min-w-0 flex-1 flex-col items-start text-left"
                    >
                      <span dir="auto" className="text-sm font-medium">{r.name}</span>
                      <span className="w-full truncate text-xs text-muted-foreground">{r.root}</span>
                    </button>
                    <Button
                      variant="ghost"
                      size="icon-xs"
                      title="从列表移除"
                      aria-label="从列表移除"
                      className="opacity-0 group-hover:opacity-100 focus-visible:opacity-100"
                      onClick={() => void forgetRecent(transport, r.root).catch(() => {})}
                    >
                      <X />
                    </Button>
                  </li>
                ))}
              </ul>
            </ScrollArea>
          </div>
        )}
      </div>
    </div>
  )
}
