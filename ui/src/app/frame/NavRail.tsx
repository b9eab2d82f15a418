import { Settings } from 'lucide-react'
import { cn } from '@/lib/cn'
import type { PageId } from '@/stores/navStore'
import { useTodoStore } from '@/stores/todoStore'
import { PAGES } from '@/app/pages'

export function badgeText(open: number): string {
  return open > 99 ? '99+' : String(open)
}

export function NavRail({
  active,
  onSelect,
  onOpenSettings,
}: {
  active: PageId
  onSelect: (page: PageId) => void
  onOpenSettings: () => void
}) {
  const open = useTodoStore((s) => s.todos.filter((t) => !t.done).length)
  return (
    <nav className="box-content flex w-14 shrink-0 flex-col items-center gap-1 border-r bg-background py-2">
      {PAGES.map(({ id, label, icon: Icon }) => {
        const tooltip = id === 'todo' && open > 0 ? `待办（${open} 项未完成）` : label
        return (
          <button
            key={id}
            type="button"
            title={tooltip}
            aria-current={active === id ? 'page' : undefined}
            onClick={() => onSelect(id)}
            className={cn(
              'relative flex size-11 flex-col items-center justify-center gap-0.5 rounded-md transition-colors',
              active === id
                ? 'bg-accent/15 text-accent dark:text-[color-mix(in_oklab,var(--accent),white_45%)]'
                : 'text-muted-foreground hover:bg-accent/10',
            )}
          >
            <Icon className="size-5" />
            <span className="text-[10px] leading-none">{label}</span>
            {id === 'todo' && open > 0 && (
              <span
                data-testid="todo-badge"
                className="absolute top-0.5 right-0.5 min-w-4 rounded-full bg-accent px-1 text-center text-[9px] leading-4 font-medium text-accent-foreground"
              >
                {badgeText(open)}
              </span>
            )}
          </button>
        )
      })}
      <div className="flex-1" />
      <button
        type="button"
        title="设置"
        aria-label="设置"
        onClick={onOpenSettings}
        className="flex size-11 items-center justify-center rounded-md text-muted-foreground transition-colors hover:bg-accent/10"
      >
        <Settings className="size-5" />
      </button>
    </nav>
  )
}
