// The core's command table as the page sees it (commands.json, written from the
// table by the core's command_contract tool): each command's argument keys and
// what it writes, if anything.
import contract from './commands.json'

/**
 * What a command may change: nothing; only what the workspace lacks for reading
 * (a missing configuration file, a place for a new node: the same on every call);
 * files of the workspace; or the program's own settings files.
 */
export type Writes = 'none' | 'completes' | 'workspace' | 'settings'

export type CommandName = keyof typeof contract.commands

export type ContractEntry = { args: string[]; writes: Writes }

export const COMMAND_CONTRACT = contract.commands as Record<CommandName, ContractEntry>

/**
 * Whether the core's table says the command only reads: it changes no file, or
 * only completes the workspace as any read of it would (an unknown name is not).
 */
export function onlyReads(name: string): boolean {
  if (!Object.hasOwn(COMMAND_CONTRACT, name)) return false
  const writes = COMMAND_CONTRACT[name as CommandName].writes
  return writes === 'none' || writes === 'completes'
}
