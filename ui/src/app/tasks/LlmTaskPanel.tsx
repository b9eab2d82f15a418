import { useEffect, useLayoutEffect, useRef, useState } from 'react'
import { cn } from '@/lib/cn'
import { TASK_PANEL_ATTR } from '@/lib/taskPanel'
import { useTransport } from '@/lib/ipc'
import { useLlmTaskStore, type LlmTask } from '@/stores/llmTaskStore'
import { cancelLlmTask } from '@/app/actions/cancelLlmTask'

export const TASK_LABELS: Record<string, string> = {
  organize: '一键整理',
  recommend_topics: '推荐主题',
  extract_key_topics: '提取关键主题',
  suggest_topic_records: '生成工作记录',
  suggest_topic_name: '主题命名建议',
  classify_uncategorized: '未分类归类',
  suggest_goals: '推荐目标',
  classify_topics_to_goals: '主题归目标',
  report_daily: '日报',
  report_weekly: '周报',
  report_monthly: '月报',
  report_yearly: '年报',
  extract_text_to_graph: '图谱抽取',
}

export const PHASE_LABELS: Record<string, string> = {
  queued: '排队',
  grounding: '汇总',
  calling: '调用',
  parsing: '解析',
  validating: '校验',
  persisting: '写入',
  done: '完成',
}

const SUCCESS_SHOWN_MS = 4000

export function progressText(task: Pick<LlmTask, 'progress'>): string {
  return task.progress && task.progress.total > 1 ? ` · ${task.progress.current}/${task.progress.total}` : ''
}

/** Running tasks first; within each group the most recently updated first. */
export function displayOrder(tasks: LlmTask[]): LlmTask[] {
  return [...tasks].sort((a, b) => {
    const ra = a.status === 'running' ? 0 : 1
    const rb = b.status === 'running' ? 0 : 1
    return ra !== rb ? ra - rb : b.updatedAt - a.updatedAt
  })
}

function StatusMark({ status }: { status: string }) {
  const base = 'inline-flex size-3 shrink-0 items-center justify-center text-[12px] leading-none'
  if (status === 'running')
    return (
      <span role="img" aria-label="进行中" className={base}>
        <span className="size-2 animate-pulse rounded-full bg-blue-500" />
      </span>
    )
  if (status === 'success')
    return (
      <span role="img" aria-label="成功" className={cn(base, 'text-green-600')}>
        ✓
      </span>
    )
  if (status === 'error')
    return (
      <span role="img" aria-label="失败" className={cn(base, 'text-destructive')}>
        ✕
      </span>
    )
  return (
    <span role="img" aria-label="已取消" className={cn(base, 'text-muted-foreground')}>
      ○
    </span>
  )
}

function TaskRow({ task }: { task: LlmTask }) {
  const dismiss = useLlmTaskStore((s) => s.dismiss)
  const transport = useTransport()
  const [expanded, setExpanded] = useState(false)
  const multi = task.phases.length > 1

  useEffect(() => {
    if (task.status !== 'success') return
    const timer = setTimeout(() => dismiss(task.runId), SUCCESS_SHOWN_MS)
    return () => clearTimeout(timer)
  }, [task.status, task.runId, dismiss])

  return (
    <li className="border-b px-3 py-2 last:border-b-0" data-run-id={task.runId}>
      <div className="flex items-center gap-2">
        <StatusMark status={task.status} />
        <button
          type="button"
          title={expanded ? '收起' : '展开详情'}
          onClick={() => setExpanded((v) => !v)}
          className="flex min-w-0 flex-1 items-center gap-1 text-left"
        >
          <span className="truncate">{TASK_LABELS[task.taskId] ?? task.taskId}</span>
          <span className="text-muted-foreground">{progressText(task)}</span>
          {multi && <span className="text-muted-foreground">{expanded ? '▾' : '▸'}</span>}
        </button>
        {task.status === 'running' && (
          <button
            type="button"
            title="取消该任务"
            onClick={() => void cancelLlmTask(transport, task.runId)}
            className="rounded px-1.5 py-0.5 text-[11px] text-muted-foreground hover:bg-muted"
          >
            取消
          </button>
        )}
      </div>
      <div className={cn('truncate pl-6', task.status === 'error' ? 'text-destructive' : 'text-muted-foreground')}>
        {task.message}
      </div>
      {expanded && multi && (
        <>
          <ol className="mt-1 pl-6 text-[11px] text-muted-foreground">
            {task.phases.map((p, i) => (
              <li key={i}>
                {PHASE_LABELS[p.phase] ?? p.phase} {p.message}
              </li>
            ))}
          </ol>
          {task.detail && (
            <div className="pl-6 text-[11px] break-words whitespace-pre-wrap text-destructive">详情：{task.detail}</div>
          )}
        </>
      )}
    </li>
  )
}

export function LlmTaskPanel() {
  const tasks = useLlmTaskStore((s) => s.tasks)
  const collapsed = useLlmTaskStore((s) => s.collapsed)
  const setCollapsed = useLlmTaskStore((s) => s.setCollapsed)
  const clearFinished = useLlmTaskStore((s) => s.clearFinished)
  const listRef = useRef<HTMLOListElement>(null)
  const atBottom = useRef(true)

  useLayoutEffect(() => {
    const list = listRef.current
    if (list && atBottom.current) list.scrollTop = list.scrollHeight
  }, [tasks])

  // While the panel is shown the pages keep their first row's right end, where its
  // header line lies, free of controls (lib/taskPanel).
  const shown = tasks.length > 0
  useEffect(() => {
    if (!shown) return
    const html = document.documentElement
    html.setAttribute(TASK_PANEL_ATTR, '')
    return () => html.removeAttribute(TASK_PANEL_ATTR)
  }, [shown])

  if (!shown) return null
  const running = tasks.filter((t) => t.status === 'running').length
  const failed = tasks.filter((t) => t.status === 'error').length

  // The box sits right under the title bar. It folds to its header line while the
  // pointer is elsewhere (and the focus is not in it), so it lies over no control
  // of the page below; its rows stay mounted meanwhile, so a success still goes
  // after its time.
  return (
    <div
      role="status"
      aria-live="polite"
      aria-label="LLM 任务进度"
      onPointerEnter={() => {
        const list = listRef.current
        if (list && atBottom.current) requestAnimationFrame(() => (list.scrollTop = list.scrollHeight))
      }}
      className="group fixed top-9 right-3 z-[60] w-48 max-w-[calc(100vw-1.5rem)] rounded-lg border bg-popover/95 text-xs text-popover-foreground shadow-lg backdrop-blur focus-within:w-80 hover:w-80"
    >
      <div className={cn('flex items-center gap-2 px-3 py-2', !collapsed && 'group-focus-within:border-b group-hover:border-b')}>
        <span className="flex-1 truncate font-medium">{running > 0 ? `${running} 个任务进行中` : 'LLM 任务'}</span>
        {/* A failure stays in sight on the folded panel, until 清空. */}
        {failed > 0 && (
          <span role="img" aria-label={`${failed} 个任务失败`} title={`${failed} 个任务失败`} className="shrink-0 font-medium text-destructive tabular-nums">
            ✕ {failed}
          </span>
        )}
        {!collapsed && (
          <button
            type="button"
            title="清空已完成"
            onClick={clearFinished}
            className="rounded px-1.5 py-0.5 text-[11px] text-muted-foreground hover:bg-muted"
          >
            清空
          </button>
        )}
        {/* Says what it does: 展开 (▾) while the list is folded away, 折叠 (▴) while it
            shows. At rest the box shows its header only, so the arrow there is ▾. */}
        <button
          type="button"
          title={collapsed ? '展开' : '折叠'}
          aria-label={collapsed ? '展开' : '折叠'}
          aria-expanded={!collapsed}
          onClick={() => setCollapsed(!collapsed)}
          className="rounded px-1.5 py-0.5 text-muted-foreground hover:bg-muted"
        >
          {collapsed ? (
            <span aria-hidden="true">▾</span>
          ) : (
            <>
              <span aria-hidden="true" className="group-focus-within:hidden group-hover:hidden">
                ▾
              </span>
              <span aria-hidden="true" className="hidden group-focus-within:inline group-hover:inline">
                ▴
              </span>
            </>
          )}
        </button>
      </div>
      {!collapsed && (
        <ol
          ref={listRef}
          className="hidden max-h-72 overflow-y-auto group-focus-within:block group-hover:block"
          onScroll={(e) => {
            const el = e.currentTarget
            atBottom.current = el.scrollHeight - el.scrollTop - el.clientHeight < 16
          }}
        >
          {displayOrder(tasks).map((t) => (
            <TaskRow key={t.runId} task={t} />
          ))}
        </ol>
      )}
    </div>
  )
}
