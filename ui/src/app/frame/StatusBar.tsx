import { useWorkspaceStore } from '@/stores/workspaceStore'

export function StatusBar() {
  const root = useWorkspaceStore((s) => s.root)
  const name = useWorkspaceStore((s) => s.name)
  if (!root) return null
  return (
    <footer
      data-testid="status-bar"
      className="flex h-6 shrink-0 items-center border-t bg-muted/40 px-3 text-[11px] text-muted-foreground"
    >
      <span dir="auto" className="truncate" title={root}>
        {name}
      </span>
    </footer>
  )
}
