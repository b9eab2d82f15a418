// The years, months and days that hold records, newest first, with their counts.
import { useState, type ReactNode } from 'react'
import { ChevronDown, ChevronRight } from 'lucide-react'
import { Badge } from '@/components/ui/badge'
import { cn } from '@/lib/cn'
import type { RecordTree, RecordTreeMonth } from '@/lib/commands'
import type { TreeSelection } from '@/stores/navStore'
import { dayKey, localDate, monthKey } from '@/lib/dates'

const monthCount = (m: RecordTreeMonth) => m.days.reduce((n, d) => n + d.count, 0)

function Row({
  selected,
  className,
  children,
}: {
  selected: boolean
  className?: string
  children: ReactNode
}) {
  return (
    <div
      data-selected={selected || undefined}
      className={cn(
        'flex h-7 items-center gap-0.5 rounded-md pr-1 select-none',
        selected ? 'bg-accent/15 text-accent dark:text-[color-mix(in_oklab,var(--accent),white_45%)]' : 'hover:bg-accent/10',
        className,
      )}
    >
      {children}
    </div>
  )
}

function Toggle({ open, onClick }: { open: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      aria-label={open ? '收起' : '展开'}
      title={open ? '收起' : '展开'}
      onClick={onClick}
      className="flex size-5 shrink-0 items-center justify-center rounded-sm text-muted-foreground hover:text-foreground"
    >
      {open ? <ChevronDown className="size-3.5" /> : <ChevronRight className="size-3.5" />}
    </button>
  )
}

function Count({ n }: { n: number }) {
  return <span className="ml-auto text-[11px] text-muted-foreground tabular-nums">{n}</span>
}

/** A year's or a month's count: a small badge, set apart from the days' plain counts. */
function CountBadge({ n }: { n: number }) {
  return (
    <Badge variant="muted" data-count-badge className="ml-auto px-1 py-0 text-[10px] leading-4 tabular-nums">
      {n}
    </Badge>
  )
}

/** The year and month keys above a selection, for opening the tree down to it. */
function ancestors(selection: TreeSelection | null): { year?: string; month?: string } {
  if (!selection || selection.kind === 'year') return {}
  const m = /^(\d{4})-(\d{2})/.exec(selection.value)
  if (!m) return {}
  const year = Number(m[1])
  return { year: String(year), month: selection.kind === 'day' ? monthKey(year, Number(m[2])) : undefined }
}

export function DateTree({
  tree,
  selected,
  onSelect,
  loading,
}: {
  tree: RecordTree | null
  selected: TreeSelection | null
  onSelect: (selection: TreeSelection) => void
  loading: boolean
}) {
  const now = new Date()
  const [years, setYears] = useState(() => new Set([String(now.getFullYear())]))
  const [months, setMonths] = useState(() => new Set([monthKey(now.getFullYear(), now.getMonth() + 1)]))
  const today = localDate(now)

  // Whenever the selection moves (a saved record's day, the header's date field, a
  // month view's arrows), the tree opens down to it so that its row shows marked.
  const selectedKey = selected ? `${selected.kind}:${selected.value}` : null
  const [openedFor, setOpenedFor] = useState<string | null>(null)
  if (selectedKey !== openedFor) {
    setOpenedFor(selectedKey)
    const { year, month } = ancestors(selected)
    if (year && !years.has(year)) setYears(new Set(years).add(year))
    if (month && !months.has(month)) setMonths(new Set(months).add(month))
  }

  if (loading) return <p className="px-3 py-2 text-xs text-muted-foreground">加载中…</p>
  if (!tree || tree.years.length === 0) {
    return <p className="px-3 py-2 text-xs leading-relaxed text-muted-foreground">暂无记录。在右侧记录今天的事，这里会出现按年/月/日的目录。</p>
  }

  const toggle = (set: Set<string>, key: string, open?: boolean) => {
    const next = new Set(set)
    if (open ?? !next.has(key)) next.add(key)
    else next.delete(key)
    return next
  }
  const is = (kind: TreeSelection['kind'], value: string) => selected?.kind === kind && selected.value === value

  return (
    <div role="tree" className="flex flex-col gap-px p-1.5 text-[13px]">
      {tree.years.map((y) => {
        const yKey = String(y.year)
        const yOpen = years.has(yKey)
        const yCount = y.months.reduce((n, m) => n + monthCount(m), 0)
        return (
          <div key={yKey} role="treeitem" aria-expanded={yOpen}>
            <Row selected={is('year', yKey)}>
              <Toggle open={yOpen} onClick={() => setYears((s) => toggle(s, yKey))} />
              <button
                type="button"
                className="flex h-full flex-1 items-center gap-1 text-left"
                onClick={() => {
                  setYears((s) => toggle(s, yKey, true))
                  onSelect({ kind: 'year', value: yKey })
                }}
              >
                {y.year} 年
                <CountBadge n={yCount} />
              </button>
            </Row>
            {yOpen && (
              <div role="group" className="ml-2.5 flex flex-col gap-px border-l pl-1">
                {y.months.map((m) => {
                  const mKey = monthKey(y.year, m.month)
                  const mOpen = months.has(mKey)
                  return (
                    <div key={mKey} role="treeitem" aria-expanded={mOpen}>
                      <Row selected={is('month', mKey)}>
                        <Toggle open={mOpen} onClick={() => setMonths((s) => toggle(s, mKey))} />
                        <button
                          type="button"
                          className="flex h-full flex-1 items-center gap-1 text-left"
                          onClick={() => {
                            setMonths((s) => toggle(s, mKey, true))
                            onSelect({ kind: 'month', value: mKey })
                          }}
                        >
                          {m.month} 月
                          <CountBadge n={monthCount(m)} />
                        </button>
                      </Row>
                      {mOpen && (
                        <div role="group" className="ml-2.5 flex flex-col gap-px pl-1">
                          {m.days.map((d) => {
                            const dKey = dayKey(y.year, m.month, d.day)
                            const isToday = dKey === today
                            return (
                              <Row key={dKey} selected={is('day', dKey)} className="pl-5">
                                <button
                                  type="button"
                                  role="treeitem"
                                  className={cn('flex h-full flex-1 items-center gap-1 text-left', isToday && 'font-medium')}
                                  onClick={() => onSelect({ kind: 'day', value: dKey })}
                                >
                                  {d.day} 日
                                  {isToday && (
                                    <Badge variant="accent" className="px-1 py-0 text-[10px]">
                                      今天
                                    </Badge>
                                  )}
                                  <Count n={d.count} />
                                </button>
                              </Row>
                            )
                          })}
                        </div>
                      )}
                    </div>
                  )
                })}
              </div>
            )}
          </div>
        )
      })}
    </div>
  )
}
