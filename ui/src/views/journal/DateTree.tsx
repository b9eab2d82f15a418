// The years, months and days that hold records, newest first, with their counts.
// A tree widget: one Tab stop, the arrow keys move through the rows shown (Right and
// Left open and close a year or a month), Home and End go to the ends, Enter or
// Space shows the row's records.
import { useRef, useState, type KeyboardEvent, type ReactNode } from 'react'
import { ChevronDown, ChevronRight } from 'lucide-react'
import { Badge } from '@/components/ui/badge'
import { cn } from '@/lib/cn'
import type { RecordTree, RecordTreeMonth } from '@/lib/commands'
import type { TreeSelection } from '@/stores/navStore'
import { dayKey, localDate, monthKey } from '@/lib/dates'

const monthCount = (m: RecordTreeMonth) => m.days.reduce((n, d) => n + d.count, 0)

/** One row of the tree as shown: a year, an open year's month or an open month's day. */
type TreeRow = {
  kind: TreeSelection['kind']
  /** The year ("2025"), month ("2025-05") or day ("2025-05-09"). */
  value: string
  level: 1 | 2 | 3
  /** The row above it in the tree (a day's month, a month's year). */
  parent: string | null
  /** Years and months open and close; days do not. */
  open?: boolean
}

const rowKey = (r: Pick<TreeRow, 'kind' | 'value'>) => `${r.kind}:${r.value}`

/** The rows shown, top to bottom, for the years and months that are open. */
function visibleRows(tree: RecordTree, years: ReadonlySet<string>, months: ReadonlySet<string>): TreeRow[] {
  const rows: TreeRow[] = []
  for (const y of tree.years) {
    const yKey = String(y.year)
    const yOpen = years.has(yKey)
    rows.push({ kind: 'year', value: yKey, level: 1, parent: null, open: yOpen })
    if (!yOpen) continue
    for (const m of y.months) {
      const mKey = monthKey(y.year, m.month)
      const mOpen = months.has(mKey)
      rows.push({ kind: 'month', value: mKey, level: 2, parent: rowKey({ kind: 'year', value: yKey }), open: mOpen })
      if (!mOpen) continue
      for (const d of m.days) rows.push({ kind: 'day', value: dayKey(y.year, m.month, d.day), level: 3, parent: rowKey({ kind: 'month', value: mKey }) })
    }
  }
  return rows
}

/**
 * What a key does on the focused row: the row to focus, or a year or month to open
 * or close, or the row to show; null when the key is not the tree's.
 */
function treeKeyAction(
  rows: readonly TreeRow[],
  at: number,
  key: string,
): { focus: number } | { open: TreeRow; to: boolean } | { choose: TreeRow } | null {
  const row = rows[at]
  if (!row) return null
  switch (key) {
    case 'ArrowDown':
      return { focus: Math.min(at + 1, rows.length - 1) }
    case 'ArrowUp':
      return { focus: Math.max(at - 1, 0) }
    case 'Home':
      return { focus: 0 }
    case 'End':
      return { focus: rows.length - 1 }
    case 'ArrowRight':
      if (row.open === false) return { open: row, to: true }
      // Open: into its first child (a year or month always has one).
      if (row.open && rows[at + 1]?.parent === rowKey(row)) return { focus: at + 1 }
      return { focus: at }
    case 'ArrowLeft': {
      if (row.open) return { open: row, to: false }
      const up = rows.findIndex((r) => rowKey(r) === row.parent)
      return { focus: up < 0 ? at : up }
    }
    case 'Enter':
    case ' ':
      return { choose: row }
    default:
      return null
  }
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
  const [years, setYears] = useState<ReadonlySet<string>>(() => new Set([String(now.getFullYear())]))
  const [months, setMonths] = useState<ReadonlySet<string>>(() => new Set([monthKey(now.getFullYear(), now.getMonth() + 1)]))
  // The row that holds the tree's one Tab stop once the keys or the pointer moved to it.
  const [focusKey, setFocusKey] = useState<string | null>(null)
  const treeRef = useRef<HTMLDivElement>(null)
  const today = localDate(now)

  // Whenever the selection moves (a saved record's day, the header's date field, a
  // month view's arrows), the tree opens down to it so that its row shows marked,
  // and the row takes the tree's Tab stop.
  const selectedKey = selected ? rowKey(selected) : null
  const [openedFor, setOpenedFor] = useState<string | null>(null)
  if (selectedKey !== openedFor) {
    setOpenedFor(selectedKey)
    setFocusKey(null)
    const { year, month } = ancestors(selected)
    if (year && !years.has(year)) setYears(new Set(years).add(year))
    if (month && !months.has(month)) setMonths(new Set(months).add(month))
  }

  if (loading) return <p className="px-3 py-2 text-xs text-muted-foreground">加载中…</p>
  if (!tree || tree.years.length === 0) {
    return <p className="px-3 py-2 text-xs leading-relaxed text-muted-foreground">暂无记录。在右侧记录今天的事，这里会出现按年/月/日的目录。</p>
  }

  const rows = visibleRows(tree, years, months)
  const keys = rows.map(rowKey)
  const stop = [focusKey, selectedKey].find((k) => k !== null && keys.includes(k)) ?? keys[0]

  const setOpen = (row: Pick<TreeRow, 'kind' | 'value'>, open: boolean) => {
    const edit = (set: ReadonlySet<string>) => {
      if (set.has(row.value) === open) return set
      const next = new Set(set)
      if (open) next.add(row.value)
      else next.delete(row.value)
      return next
    }
    if (row.kind === 'year') setYears(edit)
    else if (row.kind === 'month') setMonths(edit)
  }
  // Showing a year or a month opens it (it never closes it: only its chevron or Left does).
  const choose = (row: Pick<TreeRow, 'kind' | 'value'>) => {
    setOpen(row, true)
    setFocusKey(rowKey(row))
    onSelect({ kind: row.kind, value: row.value })
  }
  const focusRow = (key: string) => {
    setFocusKey(key)
    treeRef.current?.querySelector<HTMLElement>(`[data-tree-key="${CSS.escape(key)}"]`)?.focus()
  }

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.altKey || e.ctrlKey || e.metaKey) return
    const at = keys.indexOf((e.target as HTMLElement).getAttribute('data-tree-key') ?? '')
    const action = treeKeyAction(rows, at, e.key)
    if (!action) return
    e.preventDefault()
    if ('focus' in action) focusRow(keys[action.focus])
    else if ('open' in action) setOpen(action.open, action.to)
    else choose(action.choose)
  }

  const is = (kind: TreeSelection['kind'], value: string) => selected?.kind === kind && selected.value === value

  const item = (row: TreeRow, content: ReactNode, className?: string) => {
    const key = rowKey(row)
    const isSelected = is(row.kind, row.value)
    return (
      <div
        role="treeitem"
        data-tree-key={key}
        aria-level={row.level}
        aria-expanded={row.open}
        aria-selected={isSelected}
        data-selected={isSelected || undefined}
        tabIndex={key === stop ? 0 : -1}
        onFocus={() => setFocusKey(key)}
        onClick={() => choose(row)}
        className={cn(
          'flex h-7 cursor-default items-center gap-0.5 rounded-md pr-1 outline-none select-none focus-visible:ring-2 focus-visible:ring-ring/60',
          isSelected ? 'bg-accent/15 text-accent dark:text-[color-mix(in_oklab,var(--accent),white_45%)]' : 'hover:bg-accent/10',
          className,
        )}
      >
        {row.open !== undefined && (
          // The pointer's way to open and close without showing; the keys use Right and Left.
          <span
            aria-hidden="true"
            data-tree-toggle
            title={row.open ? '收起' : '展开'}
            onClick={(e) => {
              e.stopPropagation()
              setFocusKey(key)
              setOpen(row, !row.open)
            }}
            className="flex size-5 shrink-0 items-center justify-center rounded-sm text-muted-foreground hover:text-foreground"
          >
            {row.open ? <ChevronDown className="size-3.5" /> : <ChevronRight className="size-3.5" />}
          </span>
        )}
        <span className="flex h-full flex-1 items-center gap-1">{content}</span>
      </div>
    )
  }

  return (
    <div ref={treeRef} role="tree" aria-label="日期目录" data-main-action="1" onKeyDown={onKeyDown} className="flex flex-col gap-px p-1.5 text-[13px]">
      {tree.years.map((y) => {
        const yKey = String(y.year)
        const yOpen = years.has(yKey)
        const yCount = y.months.reduce((n, m) => n + monthCount(m), 0)
        return (
          <div key={yKey} role="none" className="flex flex-col gap-px">
            {item(
              { kind: 'year', value: yKey, level: 1, parent: null, open: yOpen },
              <>
                {y.year} 年
                <CountBadge n={yCount} />
              </>,
            )}
            {yOpen && (
              <div role="none" className="ml-2.5 flex flex-col gap-px border-l pl-1">
                {y.months.map((m) => {
                  const mKey = monthKey(y.year, m.month)
                  const mOpen = months.has(mKey)
                  return (
                    <div key={mKey} role="none" className="flex flex-col gap-px">
                      {item(
                        { kind: 'month', value: mKey, level: 2, parent: `year:${yKey}`, open: mOpen },
                        <>
                          {m.month} 月
                          <CountBadge n={monthCount(m)} />
                        </>,
                      )}
                      {mOpen && (
                        <div role="none" className="ml-2.5 flex flex-col gap-px pl-1">
                          {m.days.map((d) => {
                            const dKey = dayKey(y.year, m.month, d.day)
                            const isToday = dKey === today
                            return (
                              <div key={dKey} role="none">
                                {item(
                                  { kind: 'day', value: dKey, level: 3, parent: `month:${mKey}` },
                                  <>
                                    <span className={cn(isToday && 'font-medium')}>{d.day} 日</span>
                                    {isToday && (
                                      <Badge variant="accent" className="px-1 py-0 text-[10px]">
                                        今天
                                      </Badge>
                                    )}
                                    <Count n={d.count} />
                                  </>,
                                  'pl-5',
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
            )}
          </div>
        )
      })}
    </div>
  )
}
