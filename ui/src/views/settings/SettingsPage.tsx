// The settings overlay: AI model and behaviour (global or per workspace), the
// colour theme, and the version with the update check.
import { useEffect, useState, type ComponentType, type ReactNode } from 'react'
import { Bot, Info, Loader2, Palette, SlidersHorizontal, X } from 'lucide-react'
import { Button } from '@/components/ui/button'
import { ScrollArea } from '@/components/ui/scroll-area'
import { cn } from '@/lib/cn'
import { AboutSettings } from './AboutSettings'
import { AiBehaviorSettings } from './AiBehaviorSettings'
import { AiModelSettings } from './AiModelSettings'
import { AppearanceSettings } from './AppearanceSettings'

type SectionId = 'ai-model' | 'ai-behavior' | 'appearance' | 'about'

const SECTIONS: { id: SectionId; label: string; icon: ComponentType<{ className?: string }>; body: ComponentType }[] = [
  { id: 'ai-model', label: 'AI 模型', icon: Bot, body: AiModelSettings },
  { id: 'ai-behavior', label: 'AI 行为', icon: SlidersHorizontal, body: AiBehaviorSettings },
  { id: 'appearance', label: '外观', icon: Palette, body: AppearanceSettings },
  { id: 'about', label: '关于', icon: Info, body: AboutSettings },
]

export default function SettingsPage({ onClose }: { onClose: () => void }) {
  const [active, setActive] = useState<SectionId>('ai-model')

  // Escape closes from anywhere, also from inside a field; unsaved edits go.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return
      // One Escape closes the overlay and nothing under it.
      e.preventDefault()
      onClose()
    }
    window.addEventListener('keydown', onKey, true)
    return () => window.removeEventListener('keydown', onKey, true)
  }, [onClose])

  const Body = SECTIONS.find((s) => s.id === active)!.body
  return (
    <div data-page="settings" className="flex h-full flex-col bg-background">
      <div className="flex h-9 shrink-0 items-center justify-between border-b border-border px-3">
        <span className="text-sm font-semibold">设置</span>
        <Button variant="ghost" size="icon-sm" title="关闭设置" aria-label="关闭设置" onClick={onClose}>
          <X />
        </Button>
      </div>
      <div className="flex min-h-0 flex-1">
        <nav className="flex w-48 shrink-0 flex-col gap-0.5 border-r border-border p-2" aria-label="设置分区">
          {SECTIONS.map(({ id, label, icon: Icon }) => (
            <button
              key={id}
              type="button"
              aria-current={active === id ? 'page' : undefined}
              className={cn(
                'flex items-center gap-2 rounded-md px-2.5 py-1.5 text-left text-sm text-muted-foreground hover:bg-accent hover:text-accent-foreground',
                active === id && 'bg-accent font-medium text-accent-foreground',
              )}
              onClick={() => setActive(id)}
            >
              <Icon className="size-4" />
              {label}
            </button>
          ))}
        </nav>
        <ScrollArea className="min-h-0 flex-1">
          <Body key={active} />
        </ScrollArea>
      </div>
    </div>
  )
}

/** A section: a centred column with its title, description and rows. */
export function Section({
  title,
  description,
  loading,
  children,
}: {
  title: string
  description?: ReactNode
  loading?: boolean
  children: ReactNode
}) {
  return (
    <section className="mx-auto flex w-full max-w-[42rem] flex-col gap-4 p-6">
      <div>
        <h2 className="flex items-center gap-1 text-base font-semibold">
          {title}
          {loading && (
            <span className="flex items-center text-sm font-normal text-muted-foreground">
              <Loader2 className="size-3.5 animate-spin" /> 加载中…
            </span>
          )}
        </h2>
        {description && <p className="mt-1 text-sm text-muted-foreground">{description}</p>}
      </div>
      {children}
    </section>
  )
}

/** A row: label and description on the left, the control on the right. */
export function Row({
  label,
  description,
  htmlFor,
  children,
}: {
  label: string
  description?: ReactNode
  htmlFor?: string
  children: ReactNode
}) {
  return (
    <div className="flex items-start justify-between gap-6 border-b border-border/60 pb-4 last:border-b-0">
      <div className="min-w-0 flex-1">
        <label htmlFor={htmlFor} className="text-sm font-medium">
          {label}
        </label>
        {description && <div className="mt-0.5 text-xs text-muted-foreground">{description}</div>}
      </div>
      <div className="flex w-full max-w-[320px] shrink-0 justify-end">{children}</div>
    </div>
  )
}

export type Scope = 'global' | 'project'
export const scopeName = (scope: Scope) => (scope === 'global' ? '全局' : '工作区')

/** The "全局" / "工作区" buttons of the two AI sections. */
export function ScopePicker({
  scope,
  onChange,
  hasRoot,
  disabledHint,
}: {
  scope: Scope
  onChange: (scope: Scope) => void
  hasRoot: boolean
  disabledHint?: string
}) {
  return (
    <div className="inline-flex w-fit rounded-md border border-border p-0.5" role="group" aria-label="作用域">
      {(['global', 'project'] as const).map((s) => (
        <button
          key={s}
          type="button"
          aria-pressed={scope === s}
          disabled={s === 'project' && !hasRoot}
          title={s === 'project' && !hasRoot ? disabledHint : undefined}
          className={cn(
            'rounded px-3 py-1 text-sm text-muted-foreground disabled:cursor-not-allowed disabled:opacity-50',
            scope === s && 'bg-primary text-primary-foreground',
          )}
          onClick={() => onChange(s)}
        >
          {scopeName(s)}
        </button>
      ))}
    </div>
  )
}

/** The section's "保存"; not while the form still holds the values of the scope shown before. */
export function SaveButton({ saving, loading, onSave }: { saving: boolean; loading: boolean; onSave: () => void }) {
  return (
    <div className="flex justify-end">
      <Button disabled={saving || loading} onClick={onSave}>
        {saving && <Loader2 className="animate-spin" />}
        保存
      </Button>
    </div>
  )
}
