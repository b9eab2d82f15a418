// A year: its statistic and yearly summary, which the AI can write and the user
// can edit and save; below, one line per month with a link to its view.
import { useEffect, useState } from 'react'
import { Check, ChevronRight, LoaderCircle, Pencil, RotateCcw, Sparkles, X } from 'lucide-react'
import { Badge } from '@/components/ui/badge'
import { Button } from '@/components/ui/button'
import { Collapsible, CollapsibleContent, CollapsibleTrigger } from '@/components/ui/collapsible'
import { Textarea } from '@/components/ui/input'
import { ScrollArea } from '@/components/ui/scroll-area'
import { useCommands, type ReportInsight, type ReportSection, type YearlyStat, type YearlySummary } from '@/lib/commands'
import { useCommandQuery } from '@/stores/useCommandQuery'
import { useNavStore } from '@/stores/navStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { monthKey } from '@/lib/dates'
import { useTransport } from '@/lib/ipc'
import { useKeyedRead, useShownKey } from './keyedState'
import { NoteLines, RulesBadge, writtenByAi } from './MonthReportView'
import { buildYearlyBody, mergeYearSections, reportSections } from './reports'
import { useAiFlags } from '@/views/ai/useAiFlags'
import { generateYearReport } from './actions/generateYearReport'
import { readMonthlyInsights } from './actions/reportReads'
import { saveYearReport } from './actions/saveYearReport'

function CollapsibleSection({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <Collapsible defaultOpen className="flex flex-col gap-1">
      <CollapsibleTrigger className="group flex w-full items-center gap-1 text-left text-sm font-medium">
        <ChevronRight className="size-3.5 text-muted-foreground transition-transform group-data-[state=open]:rotate-90" />
        {title}
      </CollapsibleTrigger>
      <CollapsibleContent className="pl-4.5 text-xs leading-relaxed whitespace-pre-line text-muted-foreground">
        {children}
      </CollapsibleContent>
    </Collapsible>
  )
}

type Editing = { overview: string; suggestion: string; note: string; cards: ReportSection[] }

export function YearSummaryCard({
  year,
  stat,
  loading,
  summary,
  generating,
  enableAi,
  onGenerate,
  onRegenerate,
  onSave,
}: {
  year: string
  stat: YearlyStat | null
  loading: boolean
  summary: YearlySummary | null
  generating: boolean
  enableAi: boolean
  onGenerate: () => void
  onRegenerate: () => void
  /** Answers whether the save succeeded; the editor stays open with its text until it did. */
  onSave: (body: string) => Promise<boolean>
}) {
  const [editing, setEditing] = useState<Editing | null>(null)
  const [saving, setSaving] = useState(false)
  if (loading) {
    return <div className="rounded-lg border px-4 py-6 text-center text-sm text-muted-foreground">加载年度总结…</div>
  }

  const startEditing = () =>
    setEditing({
      overview: summary?.overview ?? '',
      suggestion: summary?.suggestion ?? '',
      note: summary?.efficiencyNote ?? '',
      cards: mergeYearSections(reportSections(summary?.sections ?? [])),
    })

  const save = async () => {
    if (!editing) return
    setSaving(true)
    const ok = await onSave(buildYearlyBody(year, editing.overview, editing.suggestion, editing.note, editing.cards))
    setSaving(false)
    if (ok) setEditing(null)
  }

  const note = (summary?.efficiencyNote ?? '').trim()
  const suggestion = (summary?.suggestion ?? '').trim()
  return (
    <div data-testid="year-summary" className="flex flex-col gap-3 rounded-lg border px-4 py-3 dark:border-white/10">
      <div className="flex items-center gap-2 text-xs">
        {summary?.fromAi ? (
          <Badge variant="accent">
            <Sparkles />
            AI 年度回顾
          </Badge>
        ) : summary ? (
          <Badge variant="muted">
            <Pencil />
            已编辑
          </Badge>
        ) : (
          <span className="font-medium text-muted-foreground">年度工作主线</span>
        )}
        <span className="ml-auto text-muted-foreground tabular-nums">
          {stat?.daysRecorded ?? 0} 天 · {stat?.totalEntries ?? 0} 条
        </span>
      </div>
      {editing ? (
        <div className="flex flex-col gap-3 text-xs">
          <label className="flex flex-col gap-1 font-medium">
            年度总述
            <Textarea
              rows={4}
              value={editing.overview}
              placeholder="输入年度工作总述…"
              onChange={(e) => setEditing({ ...editing, overview: e.target.value })}
              className="font-sans font-normal"
            />
          </label>
          {editing.cards.length > 0 && (
            <div className="flex flex-col gap-2">
              <span className="font-medium">分章节详情</span>
              {editing.cards.map((card, i) => (
                <label key={`${card.title}-${i}`} className="flex flex-col gap-1 rounded-md border p-2">
                  <span className="text-muted-foreground">{card.title}</span>
                  <Textarea
                    rows={3}
                    value={card.content}
                    placeholder={`填写「${card.title}」内容，留空则保存时省略该章节`}
                    onChange={(e) =>
                      setEditing({
                        ...editing,
                        cards: editing.cards.map((c) => (c.title === card.title ? { ...c, content: e.target.value } : c)),
                      })
                    }
                    className="font-sans"
                  />
                </label>
              ))}
            </div>
          )}
          <div className="grid gap-3 sm:grid-cols-2">
            <label className="flex flex-col gap-1 font-medium">
              下一步推进
              <Textarea
                rows={2}
                value={editing.suggestion}
                placeholder="下一步工作重点…"
                onChange={(e) => setEditing({ ...editing, suggestion: e.target.value })}
                className="font-sans font-normal"
              />
            </label>
            <label className="flex flex-col gap-1 font-medium">
              效能附注
              <Textarea
                rows={2}
                value={editing.note}
                placeholder="全年五维效能中性附注…"
                onChange={(e) => setEditing({ ...editing, note: e.target.value })}
                className="font-sans font-normal"
              />
            </label>
          </div>
          <div className="flex justify-end gap-2">
            <Button variant="ghost" size="xs" disabled={saving} onClick={() => setEditing(null)}>
              <X />
              取消
            </Button>
            <Button variant="outline" size="xs" disabled={editing.overview.trim() === '' || saving} onClick={() => void save()}>
              {saving ? <LoaderCircle className="animate-spin" /> : <Check />}
              保存
            </Button>
          </div>
        </div>
      ) : (
        <>
          <p className="text-sm leading-relaxed whitespace-pre-line">
            {summary?.overview ? summary.overview : '（暂无年度总结，生成后可在此查看）'}
          </p>
          {reportSections(summary?.sections ?? []).map((s, i) => (
            <CollapsibleSection key={`${s.title}-${i}`} title={s.title}>
              {s.content}
            </CollapsibleSection>
          ))}
          {(note !== '' || suggestion !== '') && (
            <div className="flex flex-col gap-1 border-t pt-2 text-xs leading-relaxed">
              <NoteLines note={note} suggestion={suggestion} suggestionLabel="下一步推进：" />
            </div>
          )}
          <div className="flex justify-end gap-2">
            {summary && (
              <Button variant="ghost" size="xs" onClick={startEditing}>
                <Pencil />
                编辑
              </Button>
            )}
            {enableAi && (
              <Button variant="outline" size="xs" disabled={generating} onClick={summary ? onRegenerate : onGenerate}>
                {generating ? <LoaderCircle className="animate-spin" /> : summary ? <RotateCcw /> : <Sparkles />}
                {summary ? '重新生成' : '生成年度总结'}
              </Button>
            )}
          </div>
        </>
      )}
    </div>
  )
}

export function YearReportView({ year }: { year: string }) {
  const transport = useTransport()
  const commands = useCommands()
  const root = useWorkspaceStore((s) => s.root)
  const dataVersion = useWorkspaceStore((s) => s.dataVersion)
  const setPageParam = useNavStore((s) => s.setPageParam)
  const enableAi = useAiFlags(root).enableReportAi
  const key = `${root}|${year}|${dataVersion}`

  const statQuery = useCommandQuery((r) => commands.get_yearly_stat({ root: r, year: Number(year) }), [year])
  const stat = statQuery.data ?? null
  const [shownSummary, setSummary] = useKeyedRead(root, key, (r) => commands.read_yearly_summary({ root: r, year }))
  const [insights, setInsights] = useState<{ stat: YearlyStat; value: Record<string, ReportInsight | null> } | null>(null)
  const shownInsights = insights && insights.stat === stat ? insights.value : {}
  const [generating, setGenerating] = useState(false)
  const shownKey = useShownKey(key)

  useEffect(() => {
    if (!root || !stat) return
    let live = true
    void readMonthlyInsights(transport, root, year, stat, () => live).then((r) => {
      if (live && r.ok) setInsights({ stat, value: r.value })
    })
    return () => {
      live = false
    }
  }, [transport, root, year, stat, dataVersion])

  // Generating never removes the stored summary first: a failed run (or one that
  // left nothing readable) keeps it, edited or not.
  const generate = async () => {
    if (!root) return
    const runKey = key
    const runStat = stat
    setGenerating(true)
    const r = await generateYearReport(transport, root, year, runStat)
    setGenerating(false)
    if (!r.ok || shownKey.current !== runKey) return
    setSummary(runKey, r.summary)
    if (runStat && r.insights) setInsights({ stat: runStat, value: r.insights })
  }

  const save = async (body: string) => {
    if (!root) return false
    const runKey = key
    const saved = await saveYearReport(transport, root, year, body)
    if (saved === 'failed') return false
    if (saved !== 'late' && shownKey.current === runKey) setSummary(runKey, saved)
    return true
  }

  return (
    <ScrollArea className="h-full">
      <div data-testid="year-view" className="mx-auto flex w-full max-w-[42rem] flex-col gap-4 px-4 py-4">
        <h2 className="text-base font-semibold">{year} 年</h2>
        {stat && stat.totalEntries === 0 ? (
          <p className="text-sm text-muted-foreground">本年暂无记录。</p>
        ) : (
          <YearSummaryCard
            year={year}
            stat={stat}
            loading={stat === null}
            summary={shownSummary}
            generating={generating}
            enableAi={enableAi}
            onGenerate={() => void generate()}
            onRegenerate={() => void generate()}
            onSave={save}
          />
        )}
        {stat && stat.monthly.length > 0 && (
          <div className="flex flex-col gap-2">
            <span className="text-xs font-medium text-muted-foreground">各月总结</span>
            <ul className="divide-y rounded-lg border dark:divide-white/10 dark:border-white/10">
              {stat.monthly.map((m) => {
                const mKey = monthKey(Number(year), m.month)
                const insight = shownInsights[mKey] ?? null
                const text = insight?.pattern || m.pattern || `${m.entries} 条记录`
                return (
                  <li key={mKey} data-month={mKey} className="flex flex-col gap-1 px-3 py-2 text-xs">
                    <div className="flex items-center gap-2">
                      <span className="text-sm font-medium">{m.month} 月</span>
                      <span className="ml-auto text-muted-foreground tabular-nums">{m.entries} 条</span>
                      <Button
                        variant="link"
                        size="xs"
                        className="h-auto px-0"
                        onClick={() => setPageParam('selectedNode', { kind: 'month', value: mKey })}
                      >
                        查看详情
                        <ChevronRight />
                      </Button>
                    </div>
                    <div className="flex min-w-0 items-center gap-1.5">
                      {insight &&
                        (writtenByAi(insight) ? (
                          <Badge variant="accent">
                            <Sparkles />
                            AI
                          </Badge>
                        ) : (
                          <RulesBadge />
                        ))}
                      <span className="truncate text-muted-foreground">{text}</span>
                    </div>
                    {reportSections(insight?.sections ?? []).slice(0, 2).map((s, i) => (
                      <p key={i} className="truncate text-muted-foreground">
                        <span className="font-medium text-foreground">{s.title}：</span>
                        {s.content}
                      </p>
                    ))}
                  </li>
                )
              })}
            </ul>
          </div>
        )}
      </div>
    </ScrollArea>
  )
}
