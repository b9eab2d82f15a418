// One thin function per core command the page calls, built from commands.json
// (the same file the core's contract test reads). Positional parameters map in
// order onto the listed keys; an undefined parameter leaves its key out, and the
// command's promise is returned unchanged.
import listed from './commands.json'
import { invoke } from './ipc'

export type CommandName = keyof typeof listed.commands
export type PluginName = keyof typeof listed.plugins

export const COMMAND_KEYS = listed.commands as Record<CommandName, string[]>
export const PLUGIN_KEYS = listed.plugins as Record<PluginName, string[]>

export function argsFor(keys: readonly string[], params: readonly unknown[]): Record<string, unknown> {
  const args: Record<string, unknown> = {}
  keys.forEach((key, i) => {
    if (params[i] !== undefined) args[key] = params[i]
  })
  return args
}

/** Calls a command by name with positional parameters. */
export function call<T = unknown>(name: CommandName, ...params: unknown[]): Promise<T> {
  return invoke<T>(name, argsFor(COMMAND_KEYS[name], params))
}

/** Calls a shell operation ("plugin:…") with its fixed keys. */
export function plugin<T = unknown>(name: PluginName, ...params: unknown[]): Promise<T> {
  return invoke<T>(name, argsFor(PLUGIN_KEYS[name], params))
}

export type WorkspaceMeta = {
  root: string
  configPath: string
  name: string
  config?: unknown
  openedAt?: unknown
}
export type RecentWorkspace = { root: string; name: string; configPath?: string; lastOpenedAt?: string }
export type AppUpdateCheck = {
  hasUpdate: boolean
  currentVersion: string
  latestVersion: string
  manifest: unknown
}
export type AppInfo = { name: string; version: string; description: string }
export type DebugLogEntry = { level: string; source: string; action: string; status: string; detail?: string }
export type PendingCommand = { command: string; payload: string }
export type DebugServerConfig = { enable: boolean; port: number }
export type Todo = { id: string; title: string; content?: string | null; done: boolean }

// Typed wrappers. The keys live only in commands.json; the parameter lists here
// follow its order, which the command table test checks.
type Fn<P extends unknown[], R> = (...params: P) => Promise<R>
export type Commands = {
  open_workspace: Fn<[path: string], WorkspaceMeta>
  read_recent_workspaces: Fn<[], RecentWorkspace[]>
  remove_recent_workspace: Fn<[path: string], null>
  clear_recent_workspaces: Fn<[], null>
  read_agent_config: Fn<[path: string], unknown>
  write_agent_config: Fn<[path: string, patch: unknown], unknown>
  read_global_agent_config: Fn<[], unknown>
  write_global_agent_config: Fn<[patch: unknown], unknown>
  read_ai_behavior: Fn<[path: string], unknown>
  write_ai_behavior: Fn<[path: string, patch: unknown], unknown>
  read_global_ai_behavior: Fn<[], unknown>
  write_global_ai_behavior: Fn<[patch: unknown], unknown>
  list_year_month_day_tree: Fn<[root: string], unknown>
  list_records_by_date: Fn<[root: string, date: string], unknown>
  read_record: Fn<[root: string, filename: string], unknown>
  save_record: Fn<[root: string, record: unknown, skipClearDraft?: boolean], unknown>
  delete_record: Fn<[root: string, filename: string], unknown>
  read_draft: Fn<[root: string], unknown>
  write_draft: Fn<[root: string, content: string], unknown>
  clear_draft: Fn<[root: string], unknown>
  create_goal: Fn<[root: string, name: string], unknown>
  rename_goal: Fn<[root: string, oldName: string, newName: string], unknown>
  update_goal_progress: Fn<[root: string, name: string, progress: number], unknown>
  list_todos: Fn<[root: string], Todo[]>
  add_todo: Fn<[root: string, title: string, content?: string], Todo[]>
  update_todo: Fn<[root: string, id: string, patch: { title?: string; content?: string }], Todo[]>
  toggle_todo: Fn<[root: string, id: string], Todo[]>
  remove_todo: Fn<[root: string, id: string], Todo[]>
  clear_completed_todos: Fn<[root: string], Todo[]>
  check_for_app_update: Fn<[], AppUpdateCheck>
  cmd_get_app_info: Fn<[], AppInfo>
  ai_generate_report: Fn<[root: string, kind: string, period: string], unknown>
  push_debug_state: Fn<[payload: string], null>
  push_debug_log: Fn<[entry: DebugLogEntry], null>
  set_app_ready: Fn<[ready: boolean], null>
  get_pending_commands: Fn<[], PendingCommand[]>
  read_debug_server_config: Fn<[], DebugServerConfig>
  write_debug_server_config: Fn<[enable: boolean, port: number], null>
}

export const commands = Object.fromEntries(
  (Object.keys(COMMAND_KEYS) as CommandName[]).map((name) => [name, (...params: unknown[]) => call(name, ...params)]),
) as Commands

// Every listed command has a typed wrapper and every wrapper is listed.
type Same<A, B> = [Exclude<A, B>, Exclude<B, A>] extends [never, never] ? true : false
const everyCommandTyped: Same<CommandName, keyof Commands> = true
void everyCommandTyped
