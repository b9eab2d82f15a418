import { create } from 'zustand'

export type LlmProgressEvent = {
  runId: string
  parentRunId?: string | null
  taskId: string
  feature: string
  phase: string
  status: string
  message: string
  detail?: string | null
  progress?: [number, number] | null
  timestamp: number
  version?: string | null
}

export type PhaseEntry = { phase: string; status: string; message: string; detail?: string; timestamp: number }

export type LlmTask = {
  runId: string
  parentRunId?: string
  taskId: string
  feature: string
  status: string
  message: string
  detail?: string
  progress?: { current: number; total: number }
  phases: PhaseEntry[]
  startedAt: number
  updatedAt: number
}

export const FINISHED: ReadonlySet<string> = new Set(['success', 'error', 'cancelled'])

/** The task list after one event, events applied in order of arrival. */
export function applyProgress(tasks: LlmTask[], e: LlmProgressEvent): LlmTask[] {
  const entry: PhaseEntry = { phase: e.phase, status: e.status, message: e.message, timestamp: e.timestamp }
  if (e.detail != null) entry.detail = e.detail
  const progress = e.progress ? { current: e.progress[0], total: e.progress[1] } : undefined
  const i = tasks.findIndex((t) => t.runId === e.runId)
  if (i < 0) {
    const task: LlmTask = {
      runId: e.runId,
      taskId: e.taskId,
      feature: e.feature,
      status: e.status,
      message: e.message,
      phases: [entry],
      startedAt: e.timestamp,
      updatedAt: e.timestamp,
    }
    if (e.parentRunId != null) task.parentRunId = e.parentRunId
    if (e.detail != null) task.detail = e.detail
    if (progress) task.progress = progress
    return [...tasks, task]
  }
  const old = tasks[i]
  const last = old.phases[old.phases.length - 1]
  const phases =
    last && last.phase === e.phase && last.status === e.status
      ? [...old.phases.slice(0, -1), entry]
      : [...old.phases, entry]
  const task: LlmTask = {
    ...old,
    status: e.status,
    message: e.message,
    detail: e.detail ?? old.detail,
    progress: progress ?? old.progress,
    updatedAt: e.timestamp,
    phases,
  }
  if (task.detail === undefined) delete task.detail
  if (task.progress === undefined) delete task.progress
  return tasks.map((t, j) => (j === i ? task : t))
}

type LlmTaskState = {
  tasks: LlmTask[]
  collapsed: boolean
  /** Runs dropped by `closeWorkspace`, oldest first: their later events are not shown in the next workspace. */
  droppedRuns: readonly string[]
  applyEvent: (e: LlmProgressEvent) => void
  clearFinished: () => void
  dismiss: (runId: string) => void
  setCollapsed: (collapsed: boolean) => void
  reset: () => void
  /** `reset` when the workspace closes: the runs still going are its, and their later events are dropped. */
  closeWorkspace: () => void
}

const DROPPED_RUNS_KEPT = 256

export const useLlmTaskStore = create<LlmTaskState>()((set) => ({
  tasks: [],
  collapsed: false,
  droppedRuns: [],
  applyEvent: (e) =>
    set((s) => {
      const dropped = (id: string | null | undefined) => id != null && s.droppedRuns.includes(id)
      return dropped(e.runId) || dropped(e.parentRunId) ? s : { tasks: applyProgress(s.tasks, e) }
    }),
  clearFinished: () => set((s) => ({ tasks: s.tasks.filter((t) => !FINISHED.has(t.status)) })),
  dismiss: (runId) => set((s) => ({ tasks: s.tasks.filter((t) => t.runId !== runId) })),
  setCollapsed: (collapsed) => set({ collapsed }),
  reset: () => set({ tasks: [], collapsed: false }),
  closeWorkspace: () =>
    set((s) => {
      // Only the runs that may still report are remembered (finished ones send nothing
      // more), and only the latest few hundred of them.
      const going = s.tasks.filter((t) => !FINISHED.has(t.status) && !s.droppedRuns.includes(t.runId)).map((t) => t.runId)
      return { tasks: [], collapsed: false, droppedRuns: [...s.droppedRuns, ...going].slice(-DROPPED_RUNS_KEPT) }
    }),
}))
