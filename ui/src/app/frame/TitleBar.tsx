import { useEffect, useState, type MouseEvent } from 'react'
import { ArrowUpToLine, ChevronDown, Copy, Focus, Minus, Pin, PinOff, Square, X } from 'lucide-react'
import { Button } from '@/components/ui/button'
import { cn } from '@/lib/cn'
import { useAppWindow } from '@/lib/window'
import { useTransport } from '@/lib/ipc'
import { useNavStore } from '@/stores/navStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { openWorkspaceAtPath, pickAndOpenWorkspace } from '@/app/actions/openWorkspace'
import { useAlwaysOnTop } from '@/lib/useAlwaysOnTop'

const ignore = () => {}

// The window buttons keep their clicks away from the drag region.
function WindowButton({
  label,
  title,
  onClick,
  disabled,
  active,
  danger,
  children,
}: {
  label: string
  title?: string
  onClick: () => void
  disabled?: boolean
  active?: boolean
  danger?: boolean
  children: React.ReactNode
}) {
  return (
    <button
      type="button"
      aria-label={label}
      title={title ?? label}
      disabled={disabled}
      onMouseDown={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
      onClick={(e) => {
        e.stopPropagation()
        onClick()
      }}
      className={cn(
        'inline-flex h-9 w-11 items-center justify-center text-muted-foreground transition-colors hover:bg-accent/10 disabled:cursor-not-allowed disabled:opacity-40 disabled:hover:bg-transparent [&_svg]:size-4',
        active && 'bg-accent/15 text-accent',
        danger && 'hover:bg-destructive hover:text-white',
      )}
    >
      {children}
    </button>
  )
}

const stop = (e: MouseEvent) => e.stopPropagation()

export function TitleBar() {
  const name = useWorkspaceStore((s) => s.name)
  const root = useWorkspaceStore((s) => s.root)
  const recent = useWorkspaceStore((s) => s.recent)
  const closeWorkspace = useWorkspaceStore((s) => s.closeWorkspace)
  const enterFocusMode = useNavStore((s) => s.enterFocusMode)
  const transport = useTransport()
  const appWindow = useAppWindow()
  const { isAlwaysOnTop, toggle } = useAlwaysOnTop()
  const [isMaximized, setIsMaximized] = useState(false)

  useEffect(() => {
    let live = true
    const read = () =>
      appWindow.isMaximized().then(
        (m) => live && setIsMaximized(m === true),
        ignore,
      )
    read()
    const off = appWindow.onResized(read)
    return () => {
      live = false
      off.then((fn) => fn(), ignore)
    }
  }, [appWindow])

  const hasWorkspace = root !== null
  const others = recent.filter((r) => r.root !== root)

  return (
    <header
      className="box-content flex h-9 shrink-0 items-center gap-2 border-b bg-background pl-3 select-none"
      data-drag-region
      onMouseDown={(e) => {
        if (e.button === 0 && e.detail === 1) appWindow.startDragging().catch(ignore)
      }}
      onDoubleClick={() => appWindow.internalToggleMaximize().catch(ignore)}
    >
      <span className="text-[13px] font-semibold">Tesselog</span>
      {name ? (
        <>
          <span className="text-muted-foreground">/</span>
          <span dir="auto" className="truncate text-[13px] text-muted-foreground" title={root ?? undefined}>
            {name}
          </span>
          <Button
            variant="ghost"
            size="icon-xs"
            title="切换工作区"
            aria-label="切换工作区"
            onMouseDown={stop}
            onClick={() => void pickAndOpenWorkspace(transport)}
          >
            <Copy />
          </Button>
          {recent.length > 1 && (
            <span className="relative inline-flex items-center">
              <select
                aria-label="切换到其它工作区"
                title="切换工作区"
                value=""
                onMouseDown={stop}
                onChange={(e) => {
                  const chosen = e.target.value
                  if (chosen) void openWorkspaceAtPath(transport, chosen)
                }}
                className="h-6 max-w-48 appearance-none rounded-md border border-input bg-background py-0 pr-5 pl-1.5 text-[11px] text-muted-foreground outline-none hover:bg-muted focus-visible:ring-1 focus-visible:ring-ring [&>option]:bg-popover [&>option]:text-popover-foreground"
              >
                <option value="">最近…</option>
                {others.map((r) => (
                  <option key={r.root} value={r.root}>
                    {r.name}
                  </option>
                ))}
              </select>
              <ChevronDown aria-hidden className="pointer-events-none absolute right-1 size-3 text-muted-foreground" />
            </span>
          )}
          <Button
            variant="ghost"
            size="sm"
            title="关闭当前工作区（回到欢迎页）"
            onMouseDown={stop}
            onClick={closeWorkspace}
          >
            关闭
          </Button>
        </>
      ) : (
        <Button variant="ghost" size="sm" onMouseDown={stop} onClick={() => void pickAndOpenWorkspace(transport)}>
          打开工作区
        </Button>
      )}
      <div className="flex-1" />
      <div className="flex items-center">
        <WindowButton
          label="专注模式"
          title={hasWorkspace ? '专注模式：缩小为待办编辑框' : '先打开工作区后使用专注模式'}
          disabled={!hasWorkspace}
          onClick={() => enterFocusMode()}
        >
          <Focus />
        </WindowButton>
        <WindowButton
          label={isAlwaysOnTop ? '取消置顶' : '置顶窗口'}
          active={isAlwaysOnTop}
          onClick={() => void toggle().catch(ignore)}
        >
          {isAlwaysOnTop ? <Pin /> : <PinOff />}
        </WindowButton>
        <WindowButton label="移到最前" onClick={() => void appWindow.setFocus().catch(ignore)}>
          <ArrowUpToLine />
        </WindowButton>
        <WindowButton label="最小化" onClick={() => void appWindow.minimize().catch(ignore)}>
          <Minus />
        </WindowButton>
        <WindowButton
          label={isMaximized ? '还原' : '最大化'}
          onClick={() => void appWindow.toggleMaximize().catch(ignore)}
        >
          <Square className="!size-3.5" />
        </WindowButton>
        <WindowButton label="关闭" danger onClick={() => void appWindow.destroy().catch(ignore)}>
          <X />
        </WindowButton>
      </div>
    </header>
  )
}
