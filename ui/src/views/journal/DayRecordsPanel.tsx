// The records of one day as cards, with the record editor at the foot.
import { useEffect, useRef } from 'react'
import { Plus } from 'lucide-react'
import { Badge } from '@/components/ui/badge'
import { Button } from '@/components/ui/button'
import { ScrollArea } from '@/components/ui/scroll-area'
import { cn } from '@/lib/cn'
import { TASK_PANEL_ROOM } from '@/lib/taskPanel'
import { useCommands, type JournalRecord } from '@/lib/commands'
import { useCommandQuery } from '@/stores/useCommandQuery'
import { useDraft, useDraftStoreApi } from '@/stores/draftStore'
import { useNavStore } from '@/stores/navStore'
import { localDate } from '@/lib/dates'
import { handFocus } from '@/lib/focusRule'
import { useTransport } from '@/lib/ipc'
import { RecordEditor } from './RecordEditor'
import { editRecord } from './actions/editRecord'
import { loadDraft } from './actions/loadDraft'
import { resetEditor } from './actions/resetEditor'
import { startAddForDate } from './actions/startAddForDate'

export function DayRecordsPanel({ date, root }: { date: string; root: string }) {
  const transport = useTransport()
  const commands = useCommands()
  const { data, loading } = useCommandQuery(
    (r) => commands.list_records_by_date({ root: r, date }).then((list) => (Array.isArray(list) ? list : [])),
    [date],
  )
  const records: JournalRecord[] = data ?? []
  const draftStore = useDraftStoreApi()
  const editTarget = useDraft((s) => s.editTargetFilename)
  const inRecordMode = useDraft((s) => s.editTargetFilename !== null || s.newRecordDate !== null)
  // A record or date asked for by another page: the editor takes it up.
  const requested = useNavStore((s) => Boolean(s.pageParams.editFilename || s.pageParams.addDate))
  const listRef = useRef<HTMLDivElement>(null)
  const addRef = useRef<HTMLButtonElement>(null)
  const isToday = date === localDate()

  // A record of another day is not edited here: when the day changed by a way that
  // did not end the edit (another view set it), the edit ends now.
  const editDate = useDraft((s) => (s.editTargetFilename !== null ? s.editDate : null))
  useEffect(() => {
    if (editDate === null || editDate === date) return
    resetEditor(draftStore)
    void loadDraft(transport, draftStore, root)
  }, [transport, editDate, date, root, draftStore])

  // Bring the card being edited into view.
  useEffect(() => {
    if (!editTarget) return
    const card = listRef.current?.querySelector(`[data-record-filename="${CSS.escape(editTarget)}"]`)
    card?.scrollIntoView({ behavior: 'smooth', block: 'center' })
  }, [editTarget])

  const add = () => {
    resetEditor(draftStore)
    startAddForDate(draftStore, date)
  }

  const onModeExit = () => {
    const nav = useNavStore.getState()
    const focus = nav.pageParams.calendarFocusDate ?? null
    resetEditor(draftStore)
    if (focus) nav.setPageParam('selectedNode', { kind: 'day', value: focus })
    nav.setPageParam('calendarFocusDate', null)
    // A deleted record's 删除 goes with the edit: the focus, if it fell with it, goes to 添加.
    handFocus(addRef.current)
  }

  return (
    <div data-testid="day-records" className="flex h-full min-h-0 flex-col">
      <div className={cn('flex h-9 shrink-0 items-center gap-1.5 border-b px-4 text-sm', TASK_PANEL_ROOM)}>
        <span className="font-medium">{date}</span>
        {isToday && <Badge variant="accent">今天</Badge>}
        <span className="text-muted-foreground">
          {' · '}
          {records.length} 条
        </span>
        <div className="flex-1" />
        <Button ref={addRef} variant="outline" size="xs" title="为该天添加记录" onClick={add}>
          <Plus />
          添加
        </Button>
      </div>
      {/* The list keeps a strip in view however long the editor's text grows: the
          editor's foot gives way instead (its text area scrolls). */}
      <ScrollArea className="min-h-24 flex-1">
        <div ref={listRef} className="mx-auto flex w-full max-w-[42rem] flex-col gap-2 px-4 pt-4 pb-10">
          {loading && <p className="text-xs text-muted-foreground">加载中…</p>}
          {!loading && records.length === 0 && (
            <button
              type="button"
              onClick={add}
              className="flex flex-col items-center gap-1 rounded-lg border border-dashed px-4 py-8 dark:border-white/15 text-sm text-muted-foreground transition-colors hover:bg-accent/5 hover:text-foreground"
            >
              <span className="flex items-center gap-1.5">
                <Plus className="size-4" />
                {isToday ? '今天还没有记录' : '这一天没有记录'}
              </span>
              <span className="text-xs">点这里添加</span>
            </button>
          )}
          {records.map((r) => (
            <button
              type="button"
              key={r.filename}
              data-record-filename={r.filename}
              onClick={() => void editRecord(transport, draftStore, root, r.filename)}
              className={cn(
                'flex flex-col gap-1 rounded-lg border px-3 py-2.5 text-left transition-colors hover:bg-muted/60 dark:border-white/10',
                r.filename === editTarget && 'bg-accent/10 ring-1 ring-accent/60 hover:bg-accent/10',
              )}
            >
              <span className="flex items-center gap-2 text-xs">
                <span className="font-medium tabular-nums">{r.time}</span>
                <span dir="auto" className="ml-auto truncate text-muted-foreground">{r.goal ?? '—'}</span>
              </span>
              <span dir="auto" className="line-clamp-2 text-sm">{r.title}</span>
              {r.content !== '' && <span className="line-clamp-2 text-xs text-muted-foreground">{r.content}</span>}
            </button>
          ))}
        </div>
      </ScrollArea>
      {(inRecordMode || isToday || requested) && (
        <div className="flex min-h-0 flex-col border-t bg-background/90 px-4 py-3 backdrop-blur">
          <div className="mx-auto flex min-h-0 w-full max-w-[48rem] flex-col">
            <RecordEditor onModeExit={onModeExit} />
          </div>
        </div>
      )}
    </div>
  )
}
