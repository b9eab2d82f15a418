// The journal: a date tree on the left, the selected day, month or year on the right.
import { useEffect, useState } from 'react'
import { DateInput } from '@/components/ui/date-input'
import { Button } from '@/components/ui/button'
import { SidePaneLayout } from '@/components/SidePaneLayout'
import { ScrollArea } from '@/components/ui/scroll-area'
import { useCommands } from '@/lib/commands'
import { useCommandQuery } from '@/stores/useCommandQuery'
import { useNavStore, type TreeSelection } from '@/stores/navStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { draftMode, useDraftStoreApi } from '@/stores/draftStore'
import { localDate } from '@/lib/dates'
import { useTransport } from '@/lib/ipc'
import { DateTree } from './DateTree'
import { DayRecordsPanel } from './DayRecordsPanel'
import { MonthReportView } from './MonthReportView'
import { YearReportView } from './YearReportView'
import { startSelection } from './firstReads'
import { leaveRecordMode } from './actions/leaveEdit'

export default function JournalPage() {
  const transport = useTransport()
  const commands = useCommands()
  const root = useWorkspaceStore((s) => s.root)
  const selectedNode = useNavStore((s) => s.pageParams.selectedNode ?? null)
  const setPageParam = useNavStore((s) => s.setPageParam)
  // The selection lives in the page parameter, so it survives a change of page and
  // other views (the month arrows, the year's month links, a save) can set it.
  const selection = selectedNode ?? startSelection()
  useEffect(() => {
    if (!useNavStore.getState().pageParams.selectedNode) setPageParam('selectedNode', startSelection())
  }, [setPageParam])
  // The editor never edits a record the page does not show: going to another day,
  // month or year ends the edit first (asking when its text was changed).
  const draftStore = useDraftStoreApi()
  // Drawn afresh when a change of day was declined, so the date field shows the day kept.
  const [dateField, setDateField] = useState(0)
  const select = (next: TreeSelection) => {
    const s = draftStore.getState()
    if (draftMode(s) !== 'edit' || (next.kind === 'day' && next.value === s.editDate)) {
      setPageParam('selectedNode', next)
      return
    }
    void leaveRecordMode(transport, draftStore, root).then((left) => {
      if (left) setPageParam('selectedNode', next)
      else setDateField((n) => n + 1)
    })
  }

  // A record to edit or a date to write for, asked for by another page: show its day.
  const editFilename = useNavStore((s) => s.pageParams.editFilename ?? null)
  const addDate = useNavStore((s) => s.pageParams.addDate ?? null)
  useEffect(() => {
    const day = addDate ?? editFilename?.slice(0, 10) ?? null
    if (day && /^\d{4}-\d{2}-\d{2}$/.test(day)) setPageParam('selectedNode', { kind: 'day', value: day })
  }, [editFilename, addDate, setPageParam])

  const tree = useCommandQuery((r) => commands.list_year_month_day_tree({ root: r }), [])
  const today = localDate()

  if (!root) return null
  return (
    <SidePaneLayout
      pageKey="record"
      dataPage="record"
      className="h-full"
      handleClassName="hover:bg-accent/30"
      side={
        <div className="flex h-full min-h-0 flex-col">
          <div className="flex h-9 shrink-0 items-center gap-1 border-b pr-1.5 pl-3">
            <span className="text-sm font-medium">目录</span>
            <div className="flex-1" />
            <DateInput
              key={dateField}
              aria-label="跳到日期"
              title="跳到指定日期（可跳到尚无记录的日期）"
              value={selection.kind === 'day' ? selection.value : today}
              onChange={(v) => {
                if (v) select({ kind: 'day', value: v })
              }}
              className="h-6 w-[7.5rem] px-1.5 text-xs"
            />
            <Button variant="ghost" size="xs" title="回到今天" onClick={() => select({ kind: 'day', value: localDate() })}>
              今天
            </Button>
          </div>
          <ScrollArea className="min-h-0 flex-1">
            <DateTree tree={tree.data ?? null} selected={selection} onSelect={select} loading={tree.loading} />
          </ScrollArea>
        </div>
      }
    >
      {selection.kind === 'day' ? (
        <DayRecordsPanel date={selection.value} root={root} />
      ) : selection.kind === 'month' ? (
        <MonthReportView period={selection.value} />
      ) : (
        <YearReportView year={selection.value} />
      )}
    </SidePaneLayout>
  )
}
