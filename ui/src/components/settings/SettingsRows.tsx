// The building blocks of a settings section: the section column, a labelled row,
// the global/workspace scope picker, the switch that follows the global settings
// and the save button.
import type { ReactNode } from 'react'
import { Loader2 } from 'lucide-react'
import { Button } from '@/components/ui/button'
import { Switch } from '@/components/ui/switch'
import { cn } from '@/lib/cn'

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

/**
 * A section's fields, every one of them disabled until the scope's stored settings
 * are read: whatever is typed or switched before then would be undone by them.
 */
export function Fields({ loading, children }: { loading: boolean; children: ReactNode }) {
  return (
    <fieldset disabled={loading} className="m-0 flex min-w-0 flex-col gap-4 border-0 p-0">
      {children}
    </fieldset>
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

/** The workspace scope's 继承全局配置 switch. */
export function InheritRow({
  description,
  checked,
  onChange,
}: {
  description: string
  checked: boolean
  onChange: (checked: boolean) => void
}) {
  return (
    <Row label="继承全局配置" description={description}>
      <Switch aria-label="继承全局配置" checked={checked} onCheckedChange={onChange} />
    </Row>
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
