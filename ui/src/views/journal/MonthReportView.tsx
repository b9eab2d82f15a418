// A month: its statistic or AI summary, and a recap of each of its weeks. One
// button generates the monthly report and the report of every week with records.
import { useEffect, useState } from 'react'
import { ChevronLeft, ChevronRight, ListChecks, LoaderCircle, RotateCcw, Sparkles } from 'lucide-react'
import { Badge } from '@/components/ui/badge'
import { Button } from '@/components/ui/button'
import { Collapsible, CollapsibleContent, CollapsibleTrigger } from '@/components/ui/collapsible'
import { ScrollArea } from '@/components/ui/scroll-area'
import { useCommands, type MonthlyStat, type ReportInsight, type WeekRecap } from '@/lib/commands'
import { useTransport } from '@/lib/ipc'
import { useCommandQuery } from '@/stores/useCommandQuery'
import { useNavStore } from '@/stores/navStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { useKeyed, useKeyedRead, useShownKey } from './keyedState'
import { reportSections, shiftMonth, shortDate } from './reports'
import { generateMonthReport } from './actions/generateMonthReport'
import { readWeeklyRecaps } from './actions/reportReads'
import { useAiFlags } from '@/views/ai/useAiFlags'

const accentText = 'text-accent dark:text-[color-mix(in_oklab,var(--accent),white_45%)]'

export function Disclosure({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <Collapsible className="flex flex-col gap-1.5">
      <CollapsibleTrigger className="group flex w-fit items-center gap-1 text-xs text-muted-foreground hover:text-foreground">
        <ChevronRight className="size-3.5 transition-transform group-data-[state=open]:rotate-90" />
        {title}
      </CollapsibleTrigger>
      <CollapsibleContent className="flex flex-col gap-1.5 pl-4.5 text-xs leading-relaxed">{children}</CollapsibleContent>
    </Collapsible>
  )
}

/** Whether the AI wrote a report (an AI run's own answer says nothing, and is the AI's). */
export const writtenByAi = (insight: ReportInsight) => insight.fromAi !== false

/** The badge of texts written by fixed rules from the statistics, not by the AI. */
export function RulesBadge() {
  return (
    <Badge variant="muted" title="由规则根据统计生成，未调用 AI">
      <ListChecks />
      规则
    </Badge>
  )
}

/** The label the month's generate button has while the month shows `aiSummary`. */
export const monthButtonLabel = (aiSummary: ReportInsight | null) => (aiSummary ? '重新生成' : '生成本月总结')

export function NoteLines({ note, suggestion, suggestionLabel }: { note: string; suggestion: string; suggestionLabel: string }) {
  return (
    <>
      {note !== '' && (
        <p>
          <span className="font-medium">效能附注：</span>
          {note}
        </p>
      )}
      {suggestion !== '' && (
        <p>
          <span className="font-medium">{suggestionLabel}</span>
          {suggestion}
        </p>
      )}
    </>
  )
}

export function MonthSummaryCard({
  stat,
  loading,
  aiSummary,
  generating,
  enableAi,
  onGenerate,
  onRegenerate,
}: {
  stat: MonthlyStat | null
  loading: boolean
  aiSummary: ReportInsight | null
  generating: boolean
  enableAi: boolean
  onGenerate?: () => void
  onRegenerate?: () => void
}) {
  if (loading || !stat) {
    return <div className="rounded-lg border px-4 py-6 text-center text-sm text-muted-foreground">加载本月总结…</div>
  }
  if (stat.totalEntries === 0) {
    return <div className="rounded-lg border border-dashed px-4 py-6 text-center text-sm text-muted-foreground dark:border-white/15">本月暂无记录</div>
  }
  const source = aiSummary ?? stat
  const pattern = (source.pattern ?? '').trim()
  const note = (source.efficiencyNote ?? '').trim()
  const suggestion = (source.suggestion ?? '').trim()
  const handler = aiSummary ? onRegenerate : onGenerate
  return (
    <div data-testid="month-summary" className="flex flex-col gap-3 rounded-lg border px-4 py-3 dark:border-white/10">
      <div className="flex items-center gap-2 text-xs">
        {aiSummary && writtenByAi(aiSummary) ? (
          <Badge variant="accent">
            <Sparkles />
            AI 月度回顾
          </Badge>
        ) : (
          <>
            <RulesBadge />
            <span className="font-medium text-muted-foreground">本月工作主线</span>
          </>
        )}
        <span className="ml-auto text-muted-foreground tabular-nums">
          {stat.daysRecorded} 天 · {stat.totalEntries} 条
        </span>
      </div>
      {pattern !== '' && <p className="text-sm leading-relaxed whitespace-pre-line">{pattern}</p>}
      {(note !== '' || suggestion !== '') && (
        <Disclosure title="效能附注与建议">
          <NoteLines note={note} suggestion={suggestion} suggestionLabel="可试试：" />
        </Disclosure>
      )}
      {aiSummary && aiSummary.sections.length > 0 && (
        <Disclosure title="详细总结">
          {reportSections(aiSummary.sections).map((s, i) => (
            <div key={i} className="flex flex-col gap-0.5">
              <span className="font-medium">{s.title}</span>
              <span className="whitespace-pre-line text-muted-foreground">{s.content}</span>
            </div>
          ))}
        </Disclosure>
      )}
      {enableAi && handler && (
        <div className="flex justify-end">
          <Button variant="outline" size="xs" disabled={generating} onClick={handler}>
            {generating ? <LoaderCircle className="animate-spin" /> : aiSummary ? <RotateCcw /> : <Sparkles />}
            {monthButtonLabel(aiSummary)}
          </Button>
        </div>
      )}
    </div>
  )
}

export function WeeklyRecapList({
  recaps,
  insights,
  enableAi,
  generatingWeeks,
  generateLabel,
}: {
  recaps: WeekRecap[]
  insights: Record<string, ReportInsight | null>
  enableAi: boolean
  generatingWeeks: ReadonlySet<string>
  /** The label the month's generate button has now, which the hint of a week without a recap names. */
  generateLabel: string
}) {
  return (
    <div className="flex flex-col gap-2">
      <h3 className="text-xs font-medium text-muted-foreground">本月各周工作回顾</h3>
      {recaps.map((r) => {
        const insight = insights[r.weekStart] ?? null
        const busy = generatingWeeks.has(r.weekStart)
        const pattern = (insight ? insight.pattern : r.pattern ?? '').trim()
        const note = (insight?.efficiencyNote ?? '').trim()
        const suggestion = (insight?.suggestion ?? '').trim()
        return (
          <Collapsible key={r.weekStart} data-week={r.weekStart} className="rounded-lg border dark:border-white/10">
            <CollapsibleTrigger className="group flex w-full items-center gap-2 px-3 py-2 text-left text-xs">
              <ChevronRight className="size-3.5 shrink-0 text-muted-foreground transition-transform group-data-[state=open]:rotate-90" />
              <span className="font-medium tabular-nums">
                {shortDate(r.weekStart)} ~ {shortDate(r.weekEnd)}
              </span>
              <span className="truncate text-muted-foreground">
                记录日：{r.recordedDays.length > 0 ? r.recordedDays.map(shortDate).join('、') : '无记录'}
              </span>
              <span className="ml-auto shrink-0 text-muted-foreground tabular-nums">{r.totalEntries} 条</span>
              {insight &&
                (writtenByAi(insight) ? (
                  <Sparkles aria-label="AI 回顾" className={`size-3.5 shrink-0 ${accentText}`} />
                ) : (
                  <ListChecks aria-label="规则回顾" className="size-3.5 shrink-0 text-muted-foreground" />
                ))}
              {busy && <LoaderCircle className="size-3.5 shrink-0 animate-spin text-muted-foreground" />}
            </CollapsibleTrigger>
            <CollapsibleContent className="flex flex-col gap-1.5 border-t px-3 py-2 text-xs leading-relaxed">
              <p className="whitespace-pre-line">{pattern !== '' ? pattern : '本期无工作记录'}</p>
              {insight && <NoteLines note={note} suggestion={suggestion} suggestionLabel="可试试：" />}
              {/* Only a week with records is generated with the month. */}
              {!insight && enableAi && !busy && r.totalEntries > 0 && (
                <p className="text-muted-foreground">本周未生成 AI 回顾（点上方「{generateLabel}」一并生成）</p>
              )}
            </CollapsibleContent>
          </Collapsible>
        )
      })}
    </div>
  )
}

export function MonthReportView({ period }: { period: string }) {
  const transport = useTransport()
  const commands = useCommands()
  const root = useWorkspaceStore((s) => s.root)
  const dataVersion = useWorkspaceStore((s) => s.dataVersion)
  const setPageParam = useNavStore((s) => s.setPageParam)
  const [year, month] = period.split('-').map(Number)
  const key = `${root}|${period}|${dataVersion}`
  const enableAi = useAiFlags(root).enableReportAi

  const stat = useCommandQuery((r) => commands.get_monthly_stat({ root: r, year, month }), [year, month])
  const [aiSummary, setAiSummary] = useKeyedRead(root, key, (r) => commands.read_monthly_insight({ root: r, period }))
  const [recaps, setRecaps] = useKeyed<{ list: WeekRecap[]; insights: Record<string, ReportInsight | null> }>(key, {
    list: [],
    insights: {},
  })
  const [generating, setGenerating] = useState(false)
  const [generatingWeeks, setGeneratingWeeks] = useState<ReadonlySet<string>>(new Set())
  // A run's answers for a key the view has left are not shown.
  const shownKey = useShownKey(key)

  useEffect(() => {
    if (!root) return
    let live = true
    const showList = (list: WeekRecap[]) => setRecaps(key, { list, insights: {} })
    void readWeeklyRecaps(transport, root, year, month, () => live, showList).then((r) => {
      if (live && r.ok) setRecaps(key, r.value)
    })
    return () => {
      live = false
    }
  }, [transport, root, year, month, key, setRecaps])

  const move = (delta: number) => setPageParam('selectedNode', { kind: 'month', value: shiftMonth(period, delta) })

  // Generating never removes a report first: a failed run leaves the stored one.
  const generate = async () => {
    if (!root) return
    const runKey = key
    const current = () => shownKey.current === runKey
    const weeks = recaps.list.filter((r) => r.totalEntries > 0)
    const insights = { ...recaps.insights }
    setGenerating(true)
    try {
      await generateMonthReport(transport, root, period, weeks, {
        onMonth: (insight) => {
          if (current()) setAiSummary(runKey, insight)
        },
        onWeekStart: (weekStart) => setGeneratingWeeks((s) => new Set(s).add(weekStart)),
        onWeekEnd: (weekStart, insight) => {
          if (insight !== undefined) {
            insights[weekStart] = insight
            if (current()) setRecaps(runKey, { list: recaps.list, insights: { ...insights } })
          }
          setGeneratingWeeks((s) => {
            const next = new Set(s)
            next.delete(weekStart)
            return next
          })
        },
      })
    } finally {
      setGenerating(false)
    }
  }

  return (
    <ScrollArea className="h-full">
      <div data-testid="month-view" className="mx-auto flex w-full max-w-[42rem] flex-col gap-4 px-4 py-4">
        <div className="flex items-center gap-1">
          <Button variant="ghost" size="icon-sm" aria-label="上个月" title="上个月" onClick={() => move(-1)}>
            <ChevronLeft />
          </Button>
          <h2 className="text-base font-semibold">
            {year} 年 {month} 月
          </h2>
          <Button variant="ghost" size="icon-sm" aria-label="下个月" title="下个月" onClick={() => move(1)}>
            <ChevronRight />
          </Button>
        </div>
        <MonthSummaryCard
          stat={stat.data ?? null}
          loading={!stat.data}
          aiSummary={aiSummary}
          generating={generating}
          enableAi={enableAi}
          onGenerate={() => void generate()}
          onRegenerate={() => void generate()}
        />
        {recaps.list.length > 0 && (
          <WeeklyRecapList
            recaps={recaps.list}
            insights={recaps.insights}
            enableAi={enableAi}
            generatingWeeks={generatingWeeks}
            generateLabel={monthButtonLabel(aiSummary)}
          />
        )}
      </div>
    </ScrollArea>
  )
}
