// The AI classification panel: asks once, lists the suggestions by confidence
// with the confident ones pre-ticked, and applies the ticked ones. A suggestion
// that cannot be applied (it names what the workspace does not hold) is listed
// with the reason, and can be neither ticked nor applied.
import { useState } from 'react'
import { Loader2, Sparkles } from 'lucide-react'
import { Button } from '@/components/ui/button'
import { failureNote, PanelMessage, type PanelNote } from '@/components/ui/panel-message'
import { cn } from '@/lib/cn'
import { toggledIn } from '@/lib/selection'
import { initialTicks, sortByConfidence } from './suggestLogic'

export type ClassifyVariant<S> = {
  button: string
  tooltip: string
  nothingFound: string
  /** The key naming where a suggestion goes ("" when the AI found no place). */
  target: (s: S) => string
  source: (s: S) => string
  noTarget: string
  tickAll: boolean
}

type Scored = { confidence?: number | null; reason?: string }

export function ClassifyPanel<S extends Scored>({
  enabled,
  variant,
  ask,
  apply,
  unavailable = () => null,
}: {
  enabled: boolean
  variant: ClassifyVariant<S>
  ask: () => Promise<S[]>
  apply: (ticked: S[]) => Promise<void>
  /** Why a suggestion cannot be applied, or null when it can. */
  unavailable?: (s: S) => string | null
}) {
  const [open, setOpen] = useState(false)
  const [list, setList] = useState<S[]>([])
  const [ticks, setTicks] = useState<Set<number>>(new Set())
  const [asking, setAsking] = useState(false)
  const [applying, setApplying] = useState(false)
  const [message, setMessage] = useState<PanelNote | null>(null)

  if (!enabled) return null

  const reset = () => {
    setOpen(false)
    setList([])
    setTicks(new Set())
  }

  const run = async () => {
    setAsking(true)
    setMessage(null)
    try {
      const sorted = sortByConfidence(await ask())
      setList(sorted)
      setTicks(initialTicks(sorted, (s) => (unavailable(s) === null ? variant.target(s) : '')))
      setOpen(true)
      if (sorted.length === 0) setMessage(variant.nothingFound)
    } catch (e) {
      setMessage(failureNote(e))
    } finally {
      setAsking(false)
    }
  }

  // A suggestion the workspace no longer holds the place of (the board changed
  // since it was asked) drops out of the ticked ones.
  const ticked = list.filter((s, i) => ticks.has(i) && unavailable(s) === null)

  const doApply = async () => {
    if (ticked.length === 0) {
      setMessage('请至少勾选一条建议。')
      return
    }
    setApplying(true)
    setMessage(null)
    try {
      await apply(ticked)
    } catch (e) {
      setMessage(failureNote(e))
    } finally {
      reset()
      setApplying(false)
    }
  }

  const toggle = (i: number) => setTicks((t) => toggledIn(t, i))

  return (
    <div data-no-drag className="flex flex-col gap-1.5 text-xs">
      <div className="flex justify-end">
        <Button variant="outline" size="xs" title={variant.tooltip} disabled={asking} onClick={() => void run()}>
          {asking ? <Loader2 className="animate-spin" /> : <Sparkles />}
          {asking ? '分批处理中…' : variant.button}
        </Button>
      </div>
      {message && <PanelMessage note={message} />}
      {open && list.length > 0 && (
        <div className="rounded-md border bg-muted/30 p-1.5">
          <div className="mb-1 flex items-center gap-2">
            <span className="text-muted-foreground">共 {list.length} 条建议（按置信度排序）</span>
            {variant.tickAll && (
              <span className="ml-auto flex gap-1">
                <Button
                  variant="ghost"
                  size="xs"
                  onClick={() => setTicks(new Set(list.flatMap((s, i) => (unavailable(s) === null ? [i] : []))))}
                >
                  全选
                </Button>
                <Button variant="ghost" size="xs" onClick={() => setTicks(new Set())}>
                  清空
                </Button>
              </span>
            )}
          </div>
          <div data-zone-scroll className="flex max-h-64 flex-col gap-1 overflow-y-auto">
            {list.map((s, i) => {
              const target = variant.target(s)
              const why = unavailable(s)
              return (
                <label
                  key={i}
                  data-unavailable={why !== null || undefined}
                  className={cn(
                    'flex items-start gap-1.5 rounded border bg-background p-1.5',
                    why === null ? 'cursor-pointer' : 'cursor-not-allowed',
                    ticks.has(i) && why === null ? 'border-accent' : 'border-transparent',
                  )}
                >
                  <input
                    type="checkbox"
                    className="mt-0.5"
                    checked={ticks.has(i) && why === null}
                    disabled={why !== null}
                    onChange={() => toggle(i)}
                  />
                  <span className="min-w-0 flex-1">
                    {/* The suggestion is what the user ticks: it shows whole (wrapping
                        when long), and the source gives way first, cut with its full
                        name as tooltip. */}
                    <span className="flex min-w-0 items-baseline gap-1">
                      <span className="max-w-full min-w-[3em] shrink-[1000] truncate" title={variant.source(s)}>
                        {variant.source(s)}
                      </span>
                      <span className="min-w-0 [overflow-wrap:anywhere]">→ {target || variant.noTarget}</span>
                    </span>
                    {why !== null && <span className="block text-destructive">无法应用：{why}</span>}
                    {s.reason && (
                      <span className="block truncate text-muted-foreground" title={s.reason}>
                        {s.reason}
                      </span>
                    )}
                  </span>
                  {typeof s.confidence === 'number' && (
                    <span className="shrink-0 tabular-nums text-muted-foreground">{Math.round(s.confidence * 100)}%</span>
                  )}
                </label>
              )
            })}
          </div>
          <div className="mt-1.5 flex justify-end gap-1">
            <Button
              variant="ghost"
              size="xs"
              disabled={applying}
              onClick={() => {
                reset()
                setMessage(null)
              }}
            >
              取消
            </Button>
            <Button size="xs" disabled={applying} onClick={() => void doApply()}>
              {applying && <Loader2 className="animate-spin" />}
              应用 {ticked.length} 条
            </Button>
          </div>
        </div>
      )}
    </div>
  )
}

export const TOPICS_TO_GOALS = {
  button: 'AI 推荐归目标',
  tooltip: 'AI 推荐每个待分配主题应归入的目标（优先现有目标）；主题较多时分批处理',
  nothingFound: 'AI 未找到可推荐的归属（待分配主题可能太少或无匹配目标）。',
  target: (s: { goalName: string }) => s.goalName,
  source: (s: { topicName: string }) => s.topicName,
  noTarget: '（无法归类）',
  tickAll: false,
}

export const RECORDS_TO_TOPICS = {
  button: 'AI 推荐分类',
  tooltip: 'AI 推荐每条未分类记录应归入的主题（优先现有主题）；记录较多时分批处理',
  nothingFound: 'AI 未找到可推荐的分类（未分类记录可能太少或无匹配主题）。',
  target: (s: { topicName: string }) => s.topicName,
  source: (s: { filename: string }) => s.filename,
  noTarget: '（无法分类）',
  tickAll: true,
}
