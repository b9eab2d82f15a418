// One typed function per core command the page calls, over the transport it is
// given (`commandsOf`, or `useCommands` in a component). Each takes one argument
// object whose keys are the command's own. The commands, the keys each may send
// and whether each writes come from the core's table, in commands.json (written
// by the core's command_contract tool, which a test keeps current); a key left
// undefined is not sent. The command's promise is returned unchanged: it
// resolves with the core's JSON result and rejects with the core's error text.
import { useMemo } from 'react'
import { COMMAND_CONTRACT, type CommandName } from './contract'
import { useTransport, type Transport } from './ipc'
import listedPlugins from './plugins.json'
import type * as T from './types'

export type * from './types'
export type { CommandName } from './contract'

export type PluginName = keyof typeof listedPlugins.plugins

export const COMMAND_KEYS = Object.fromEntries(
  Object.entries(COMMAND_CONTRACT).map(([name, entry]) => [name, entry.args]),
) as Record<CommandName, string[]>
export const PLUGIN_KEYS = listedPlugins.plugins as Record<PluginName, string[]>

/** The listed keys of `args` that are not undefined, in the listed order. */
export function pickArgs(keys: readonly string[], args: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {}
  for (const key of keys) if (args[key] !== undefined) out[key] = args[key]
  return out
}

/**
 * Calls a command by name with its argument object over `transport` (or takes the
 * answer of the same read sent ahead on it: every command call routes through the
 * transport's read-aheads).
 */
export function call<R = unknown>(transport: Transport, name: CommandName, args: Record<string, unknown> = {}): Promise<R> {
  const picked = pickArgs(COMMAND_KEYS[name], args)
  const send = () => transport.invoke<R>(name, picked)
  return transport.readAheads.route(name, picked, send) ?? send()
}

/** Kept for the shell operations ("plugin:…"): positional parameters onto the fixed keys. */
export function argsFor(keys: readonly string[], params: readonly unknown[]): Record<string, unknown> {
  const args: Record<string, unknown> = {}
  keys.forEach((key, i) => {
    if (params[i] !== undefined) args[key] = params[i]
  })
  return args
}

/** Calls a shell operation ("plugin:…") with its fixed keys over `transport`. */
export function plugin<R = unknown>(transport: Transport, name: PluginName, ...params: unknown[]): Promise<R> {
  return transport.invoke<R>(name, argsFor(PLUGIN_KEYS[name], params))
}

type Root = { root: string }
type Path = { path: string }
type Period = Root & { period: string }
type YearMonth = Root & { year: number; month: number }
type TopicNode = Root & { topicNodeId: string }
type Fn<A, R> = [A] extends [void] ? () => Promise<R> : (args: A) => Promise<R>

export type Commands = {
  // workspace and settings
  open_workspace: Fn<Path, T.WorkspaceMeta>
  read_recent_workspaces: Fn<void, T.RecentWorkspace[]>
  remove_recent_workspace: Fn<Path, null>
  clear_recent_workspaces: Fn<void, null>
  read_agent_config: Fn<Path, T.AgentConfig>
  write_agent_config: Fn<Path & { patch: T.AgentConfig }, T.AgentConfig>
  read_global_agent_config: Fn<void, T.AgentConfig>
  write_global_agent_config: Fn<{ patch: T.AgentConfig }, T.AgentConfig>
  read_ai_behavior: Fn<Path, T.AiBehavior>
  write_ai_behavior: Fn<Path & { patch: T.AiBehavior }, T.AiBehavior>
  read_global_ai_behavior: Fn<void, T.AiBehavior>
  write_global_ai_behavior: Fn<{ patch: T.AiBehavior }, T.AiBehavior>
  // journal
  list_year_month_day_tree: Fn<Root, T.RecordTree>
  list_records_by_date: Fn<Root & { date: string }, T.JournalRecord[]>
  read_record: Fn<Root & { filename: string }, T.JournalRecord>
  save_record: Fn<Root & { record: T.JournalRecord; skipClearDraft?: boolean }, T.JournalRecord>
  delete_record: Fn<Root & { filename: string }, null>
  read_draft: Fn<Root, string | null>
  write_draft: Fn<Root & { content: string }, null>
  clear_draft: Fn<Root, null>
  // goals
  create_goal: Fn<Root & { name: string }, T.Goal>
  rename_goal: Fn<Root & { oldName: string; newName: string }, null>
  update_goal_progress: Fn<Root & { name: string; progress: number }, null>
  get_goal_board: Fn<Root, T.GoalBoardData>
  // todos
  list_todos: Fn<Root, T.Todo[]>
  add_todo: Fn<Root & { title: string; content?: string }, T.Todo[]>
  update_todo: Fn<Root & { id: string; patch: T.TodoPatch }, T.Todo[]>
  toggle_todo: Fn<Root & { id: string }, T.Todo[]>
  remove_todo: Fn<Root & { id: string }, T.Todo[]>
  clear_completed_todos: Fn<Root, T.Todo[]>
  // graph and topics
  get_graph: Fn<Root, T.Graph>
  get_graph_insights: Fn<Root, T.GraphInsights>
  get_topic_board: Fn<Root, T.TopicBoardData>
  move_node: Fn<Root & { nodeId: string; x: number; y: number }, T.Graph>
  update_edge: Fn<Root & { edge: T.GraphEdge }, T.Graph>
  delete_edge: Fn<Root & { edgeId: string }, T.Graph>
  undo_graph: Fn<Root, T.Graph>
  redo_graph: Fn<Root, T.Graph>
  create_topic: Fn<Root & { name: string }, T.Graph>
  rename_topic: Fn<Root & { oldName: string; newName: string }, T.RenameTopicResult>
  delete_topic: Fn<TopicNode, T.Graph>
  delete_empty_topics: Fn<Root & { topicNodeIds: string[] }, T.DeleteEmptyTopicsResult>
  link_records_to_topic: Fn<Root & { topicName: string; filenames: string[] }, T.Graph>
  link_topic_to_goal: Fn<TopicNode & { goalName: string }, T.Graph>
  unlink_topic_from_goal: Fn<TopicNode, T.Graph>
  // statistics and reports
  get_monthly_stat: Fn<YearMonth, T.MonthlyStat>
  get_month_weekly_recaps: Fn<YearMonth, T.WeekRecap[]>
  get_yearly_stat: Fn<Root & { year: number }, T.YearlyStat>
  read_monthly_insight: Fn<Period, T.ReportInsight | null>
  read_weekly_insight: Fn<Period, T.ReportInsight | null>
  read_yearly_summary: Fn<Root & { year: string }, T.YearlySummary | null>
  clear_report_cache: Fn<Period & { kind: T.ReportKind }, null>
  list_monthly_summaries: Fn<Root, string[]>
  save_yearly_insight: Fn<Root & { year: string; body: string }, T.YearlySummary>
  // AI assistance
  ai_generate_report: Fn<Period & { kind: T.ReportKind }, T.ReportInsight | T.YearlySummary>
  ai_organize: Fn<Root & { draft: string; userRatings: T.Ratings }, T.OrganizeResult>
  ai_recommend_topics: Fn<Root, T.TopicCandidate[]>
  ai_suggest_goals: Fn<Root, T.GoalCandidate[]>
  ai_classify_topics_to_goals: Fn<Root, T.TopicGoalSuggestion[]>
  ai_extract_key_topics: Fn<Root, T.TopicCandidate[]>
  ai_classify_uncategorized: Fn<Root, T.ClassifySuggestion[]>
  ai_suggest_topic_records: Fn<TopicNode, T.RecordDraft[]>
  ai_suggest_topic_name: Fn<TopicNode, T.TopicNameCandidate[]>
  ai_test_connection: Fn<Root, T.ConnectionTest>
  extract_text_to_graph: Fn<Root & { text: string }, T.ExtractionOutcome>
  // application and debug bridge
  check_for_app_update: Fn<void, T.AppUpdateCheck>
  cmd_get_app_info: Fn<void, T.AppInfo>
  push_debug_state: Fn<{ payload: string }, null>
  push_debug_log: Fn<{ entry: T.DebugLogEntry }, null>
  set_app_ready: Fn<{ ready: boolean }, null>
  get_pending_commands: Fn<void, T.PendingCommand[]>
  read_debug_server_config: Fn<void, T.DebugServerConfig>
  write_debug_server_config: Fn<{ enable: boolean; port: number }, null>
}

/** The typed commands over `transport`. */
export function commandsOf(transport: Transport): Commands {
  return Object.fromEntries(
    (Object.keys(COMMAND_KEYS) as CommandName[]).map((name) => [
      name,
      (args?: Record<string, unknown>) => call(transport, name, args ?? {}),
    ]),
  ) as unknown as Commands
}

/** The typed commands over the transport handed down to this component. */
export function useCommands(): Commands {
  const transport = useTransport()
  return useMemo(() => commandsOf(transport), [transport])
}

// Every typed wrapper is a command of the core's table.
const everyWrapperIsACommand: [Exclude<keyof Commands, CommandName>] extends [never] ? true : false = true
void everyWrapperIsACommand
