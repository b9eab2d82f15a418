// What the journal shows first, and the reads that draw it: the page's own calls
// and the read-ahead sent when a workspace opens on the journal.
import { commandsOf } from '@/lib/commands'
import { localDate } from '@/lib/dates'
import type { Transport } from '@/lib/ipc'
import { useDraftStore } from '@/stores/draftStore'
import { useNavStore, type TreeSelection } from '@/stores/navStore'

/** The selection the page starts on: the one kept, else the day asked for, else today. */
export function startSelection(): TreeSelection {
  const params = useNavStore.getState().pageParams
  if (params.selectedNode) return params.selectedNode
  if (params.calendarFocusDate) return { kind: 'day', value: params.calendarFocusDate }
  return { kind: 'day', value: localDate() }
}

/** Sends the reads the page makes on its first drawing for `root` over `transport` (call inside its `readAheads.send`). */
export function sendFirstReads(transport: Transport, root: string) {
  const commands = commandsOf(transport)
  const { pageParams } = useNavStore.getState()
  const day = pageParams.addDate ?? pageParams.editFilename?.slice(0, 10) ?? null
  const selection = day && /^\d{4}-\d{2}-\d{2}$/.test(day) ? { kind: 'day', value: day } : startSelection()
  void commands.list_year_month_day_tree({ root })
  if (selection.kind === 'day') void commands.list_records_by_date({ root, date: selection.value })
  // The editor's switches, and the stored draft when the editor starts on it.
  void commands.read_ai_behavior({ path: root })
  if (!pageParams.addDate && !pageParams.editFilename && !useDraftStore.getState().draftLoaded) void commands.read_draft({ root })
}
