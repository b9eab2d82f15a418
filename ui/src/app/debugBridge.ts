// The page's half of the debug bridge. While the debug server is switched on, the
// page pushes a snapshot of its state after every store change, declares itself
// ready, and every 500 ms carries out the instructions that test tools queued
// through the server, as if a user had done so.
import { clipUnits } from '@/lib/charLimit'
import { errorText, type Transport } from '@/lib/ipc'
import { addErrorLog } from '@/lib/notify'
import { commandsOf, plugin, type DebugLogEntry, type PendingCommand, type ReportKind } from '@/lib/commands'
import { useNavStore, type PageId } from '@/stores/navStore'
import { useDraftStore } from '@/stores/draftStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import type { BridgeInstruction } from '@/lib/bridgeInstructions'
import { isPageId, PAGES } from '@/app/pages'
import { openWorkspaceAtPath } from '@/app/actions/openWorkspace'

export const POLL_INTERVAL_MS = 500

const ignore = () => {}

type RunStatus = 'none' | 'loading' | 'ai' | 'error'

/** The bridge's own record of the runs it started, kept for the life of the page. */
export type BridgeRuns = {
  reportStatus: RunStatus
  reportProvenance: string | null
  reportPattern: unknown
  recommendCount: number
  extractStatus: RunStatus
  extractTopics: number
  extractEdges: number
  extractedNames: unknown[]
  goalSuggestStatus: RunStatus
  goalSuggestNames: unknown[]
  goalSuggestTopics: unknown[]
}

const initialRuns = (): BridgeRuns => ({
  reportStatus: 'none',
  reportProvenance: null,
  reportPattern: null,
  recommendCount: -1,
  extractStatus: 'none',
  extractTopics: -1,
  extractEdges: -1,
  extractedNames: [],
  goalSuggestStatus: 'none',
  goalSuggestNames: [],
  goalSuggestTopics: [],
})

function text(value: unknown): string | null {
  if (value === undefined || value === null) return null
  return typeof value === 'string' ? value : JSON.stringify(value)
}

function parsePayload(payload: string): unknown {
  try {
    const value: unknown = JSON.parse(payload)
    return value === null ? {} : value
  } catch {
    return {}
  }
}

function key(payload: unknown, name: string): string | null {
  if (typeof payload !== 'object' || payload === null || Array.isArray(payload)) return null
  return text((payload as Record<string, unknown>)[name])
}

const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : [])

function todayUtc(): string {
  return new Date().toISOString().slice(0, 10)
}

/** A page's instruction of that name, if any page answers it. */
function bridgeInstruction(name: string): BridgeInstruction | undefined {
  for (const page of PAGES) {
    const run = page.bridge?.[name]
    if (run) return run
  }
  return undefined
}

export type DebugBridge = ReturnType<typeof createDebugBridge>

/** The page's half of the bridge: `start` once; `stop` ends the polling and the snapshots. */
export function createDebugBridge(transport: Transport) {
  const commands = commandsOf(transport)
  let runs = initialRuns()
  let started = false
  let stopped = false
  let timer: ReturnType<typeof setInterval> | null = null
  const unsubscribers: (() => void)[] = []
  const unready = () => {
    commands.set_app_ready({ ready: false }).catch(ignore)
  }

  /** The page state as test tools read it; group and key order are part of the contract. */
  function buildSnapshot(): Record<string, unknown> {
    const ws = useWorkspaceStore.getState()
    const nav = useNavStore.getState()
    const modeParam = nav.pageParams.goalViewMode
    const goalViewMode =
      nav.activePage === 'graph' ? 'graph' : nav.activePage === 'board' ? 'board' : modeParam == null ? null : modeParam
    const d = useDraftStore.getState()
    const result = d.organizeResult
    return {
      workspace: { opened: ws.root !== null, root: ws.root, name: ws.name, dataVersion: ws.dataVersion },
      ui: { activePage: nav.activePage, settingsOpen: nav.settingsOpen, goalViewMode },
      record: {
        hasDraft: d.draft.trim() !== '',
        draftPreview: clipUnits(d.draft, 30),
        organizing: d.organizing,
        topicsCount: d.topics.length,
        hasOrganizeResult: result !== null,
        organizeTitle: result?.title ?? null,
        organizeGoal: result?.goal ?? d.goal ?? null,
        organizeSuggestedGoal: result?.suggestedGoal ?? null,
        organizeTopics: result?.topics ?? d.topics ?? [],
        organizeRatings: result?.ratings ?? null,
        editMode: d.editTargetFilename !== null,
        editTargetFilename: d.editTargetFilename,
      },
      review: { reportStatus: runs.reportStatus, reportProvenance: runs.reportProvenance, reportPattern: runs.reportPattern },
      goal: {
        recommendCount: runs.recommendCount,
        extractStatus: runs.extractStatus,
        extractTopics: runs.extractTopics,
        extractEdges: runs.extractEdges,
        extractedNames: runs.extractedNames,
        goalSuggestStatus: runs.goalSuggestStatus,
        goalSuggestNames: runs.goalSuggestNames,
        goalSuggestTopics: runs.goalSuggestTopics,
      },
    }
  }

  function push() {
    commands.push_debug_state({ payload: JSON.stringify(buildSnapshot()) }).catch(ignore)
  }

  function log(level: string, action: string, status: string, detail?: string) {
    const entry: DebugLogEntry = { level, source: 'debug-bridge', action, status }
    if (detail !== undefined) entry.detail = detail
    commands.push_debug_log({ entry }).catch(ignore)
  }

  async function generateReport(root: string, payload: unknown) {
    const kind = key(payload, 'kind') ?? 'weekly'
    const given = key(payload, 'period')
    const period = given ? given : todayUtc()
    runs.reportStatus = 'loading'
    push()
    try {
      const reply = await commands.ai_generate_report({ root, kind: kind as ReportKind, period })
      const pattern = (reply as { pattern?: unknown } | null)?.pattern
      runs = { ...runs, reportStatus: 'ai', reportProvenance: 'ai', reportPattern: pattern ?? null }
    } catch (e) {
      runs = { ...runs, reportStatus: 'error', reportProvenance: `error: ${errorText(e)}`, reportPattern: null }
    }
    push()
  }

  async function recommendTopics(root: string) {
    try {
      runs.recommendCount = list(await commands.ai_recommend_topics({ root })).length
    } catch {
      runs.recommendCount = -2
    }
    push()
  }

  async function suggestGoals(root: string) {
    runs.goalSuggestStatus = 'loading'
    push()
    try {
      const goals = list(await commands.ai_suggest_goals({ root })) as { name?: unknown; suggestedTopics?: unknown }[]
      runs.goalSuggestNames = goals.map((g) => g?.name)
      runs.goalSuggestTopics = goals.flatMap((g) => list(g?.suggestedTopics))
      runs.goalSuggestStatus = 'ai'
    } catch {
      runs.goalSuggestNames = []
      runs.goalSuggestTopics = []
      runs.goalSuggestStatus = 'error'
    }
    push()
  }

  async function extract(root: string, payload: unknown) {
    const given = typeof payload === 'object' && payload !== null ? (payload as { text?: unknown }).text : undefined
    if (typeof given !== 'string' || given === '') return
    runs = { ...runs, extractStatus: 'loading', extractTopics: -1, extractEdges: -1, extractedNames: [] }
    push()
    try {
      const outcome = (await commands.extract_text_to_graph({ root, text: given })) as unknown as Record<string, unknown> | null
      runs = {
        ...runs,
        extractStatus: 'ai',
        extractTopics: list(outcome?.newTopicIds).length,
        extractEdges: list(outcome?.newEdgeIds).length,
        extractedNames: list(outcome?.newTopicNames),
      }
    } catch {
      runs = { ...runs, extractStatus: 'error', extractTopics: -2, extractEdges: -2, extractedNames: [] }
    }
    push()
  }

  /** Carries out one queued instruction; resolves when it has finished. */
  async function runPendingCommand({ command, payload: raw }: PendingCommand): Promise<void> {
    const payload = parsePayload(raw)
    const nav = useNavStore.getState()
    const root = useWorkspaceStore.getState().root
    const instruction = bridgeInstruction(command)
    if (instruction) {
      await instruction({ transport, root, payload, text: (name) => key(payload, name), log })
      return
    }
    switch (command) {
      case 'set_view':
      case 'navigate': {
        const view = key(payload, 'view') ?? key(payload, 'path')
        if (isPageId(view)) nav.setPage(view)
        else if (view === 'settings' && command === 'set_view') nav.openSettings()
        return
      }
      case 'set_goal_view': {
        const mode = key(payload, 'mode') ?? 'board'
        const page = ({ graph: 'graph', board: 'board', list: 'goal' } as Record<string, PageId>)[mode]
        if (page) nav.setPage(page)
        return
      }
      case 'edit_record': {
        const filename = key(payload, 'filename')
        if (filename) {
          nav.setPageParam('editFilename', filename)
          nav.setPage('record')
        }
        return
      }
      case 'open_workspace': {
        const path = key(payload, 'path')
        if (path) await openWorkspaceAtPath(transport, path)
        return
      }
      case 'inject_workspace': {
        const injected = key(payload, 'root')
        if (injected) {
          useWorkspaceStore.setState({
            root: injected,
            name: key(payload, 'name') || null,
            configPath: key(payload, 'configPath') || null,
            meta: null,
          })
        }
        return
      }
      case 'reload':
        window.location.reload()
        return
      case 'open_settings':
        nav.openSettings()
        return
      case 'close_settings':
        nav.closeSettings()
        return
      case 'generate_report':
        if (root) await generateReport(root, payload)
        return
      case 'recommend_topics':
        if (root) await recommendTopics(root)
        return
      case 'suggest_goals':
        if (root) await suggestGoals(root)
        return
      case 'extract':
        if (root) await extract(root, payload)
        return
      case 'select_calendar_day':
      case 'shift_month':
        log('info', command, 'logged', JSON.stringify(payload))
        return
      case 'exit':
        await plugin(transport, 'plugin:window|close').catch(ignore)
        return
      default:
        log('warn', 'unknown-command', 'ignored', command)
    }
  }

  async function poll() {
    let batch: PendingCommand[]
    try {
      batch = await commands.get_pending_commands()
    } catch {
      return
    }
    for (const pending of Array.isArray(batch) ? batch : []) {
      try {
        await runPendingCommand(pending)
      } catch (e) {
        console.error('[debug-bridge] command failed', e)
      }
    }
  }

  /** Starts the bridge (once), when the debug server is switched on. */
  async function start(): Promise<void> {
    if (started) return
    started = true
    window.addEventListener('beforeunload', unready)
    let enabled: boolean
    try {
      enabled = (await commands.read_debug_server_config())?.enable === true
    } catch {
      console.log('[debug-bridge] failed to read debug config; bridge inactive')
      return
    }
    if (stopped) return
    if (!enabled) {
      console.log('[debug-bridge] debug server disabled by config; bridge inactive')
      return
    }
    unsubscribers.push(
      useWorkspaceStore.subscribe(push),
      useNavStore.subscribe(push),
      useDraftStore.subscribe(push),
      addErrorLog((detail) => log('error', 'toast', 'error', detail)),
    )
    push()
    commands.set_app_ready({ ready: true }).catch(ignore)
    timer = setInterval(() => void poll(), POLL_INTERVAL_MS)
  }

  function stop() {
    stopped = true
    if (timer) clearInterval(timer)
    timer = null
    unsubscribers.splice(0).forEach((off) => off())
    window.removeEventListener('beforeunload', unready)
  }

  return { start, stop, buildSnapshot, runPendingCommand }
}
