// The editor at the foot of the day panel: writes a new record for today (the
// workspace's draft), a record for another date, or edits an existing one.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react'
import {
  Clock,
  Eraser,
  Heading,
  LoaderCircle,
  Send,
  Sparkles,
  Target,
  Trash2,
  Undo2,
  X,
} from 'lucide-react'
import { Button } from '@/components/ui/button'
import { DateInput } from '@/components/ui/date-input'
import { Input, Textarea } from '@/components/ui/input'
import { Popover, PopoverContent, PopoverTrigger } from '@/components/ui/popover'
import { useCommands } from '@/lib/commands'
import { useCommandQuery } from '@/stores/useCommandQuery'
import { cn } from '@/lib/cn'
import { draftMode, useDraft, useDraftStoreApi } from '@/stores/draftStore'
import { useNavStore } from '@/stores/navStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { localDate } from '@/lib/dates'
import { handFocus } from '@/lib/focusRule'
import { useTransport } from '@/lib/ipc'
import { modKeyName } from '@/lib/platformKeys'
import { OrganizeResultPanel } from './OrganizeResultPanel'
import { useAiFlags } from '@/views/ai/useAiFlags'
import { clearDraft } from './actions/clearDraft'
import { createMissingGoal } from './actions/createMissingGoal'
import { deleteRecord } from './actions/deleteRecord'
import { cancelDelayedDraftWrite } from './actions/draftWrites'
import { editRecord } from './actions/editRecord'
import { leaveRecordMode } from './actions/leaveEdit'
import { loadDraft } from './actions/loadDraft'
import { organizeRecord } from './actions/organizeRecord'
import { restoreOriginal } from './actions/restoreOriginal'
import { saveRecord } from './actions/saveRecord'
import { setRecordDate } from './actions/setRecordDate'
import { startAddForDate } from './actions/startAddForDate'
import { typeDraft } from './actions/typeDraft'

const MAX_TEXT_HEIGHT = 440

function Chip({
  icon,
  label,
  value,
  active,
  disabled,
  fieldLabel,
  placeholder,
  onChange,
  onFocusField,
  onOpenChange,
  suggestions,
}: {
  icon: ReactNode
  label: string
  value: string
  active: boolean
  disabled?: boolean
  fieldLabel: string
  placeholder: string
  onChange: (value: string) => void
  onFocusField: () => void
  onOpenChange: (open: boolean) => void
  /** Values offered under the field as the user types (the existing goals). */
  suggestions?: readonly string[]
}) {
  const trimmed = value.trim()
  const offered = suggestions ? matchingNames(suggestions, value) : []
  return (
    <Popover onOpenChange={onOpenChange}>
      <PopoverTrigger asChild disabled={disabled}>
        <button
          type="button"
          disabled={disabled}
          // Keep the focus in the text area: its blur would hide the chips before the click lands.
          onMouseDown={(e) => e.preventDefault()}
          className={cn(
            'inline-flex h-6 items-center gap-1 rounded-full border px-2 text-xs text-muted-foreground transition-colors hover:bg-muted disabled:cursor-not-allowed disabled:opacity-50 [&_svg]:size-3',
            active && 'border-accent/40 bg-accent/10 text-accent dark:text-[color-mix(in_oklab,var(--accent),white_45%)]',
          )}
        >
          {icon}
          {label}
          {trimmed !== '' && <span className="max-w-32 truncate font-medium">{trimmed}</span>}
        </button>
      </PopoverTrigger>
      <PopoverContent side="top" align="start" aria-label={label} className="flex w-64 flex-col gap-1.5 p-3">
        <label className="flex flex-col gap-1.5 text-xs text-muted-foreground">
          {fieldLabel}
          <Input
            autoFocus
            value={value}
            placeholder={placeholder}
            onFocus={onFocusField}
            onChange={(e) => onChange(e.target.value)}
          />
        </label>
        {offered.length > 0 && (
          <ul aria-label={`已有的${label}`} className="flex max-h-40 flex-col overflow-y-auto">
            {offered.map((name) => (
              <li key={name}>
                <button
                  type="button"
                  onClick={() => onChange(name)}
                  className="w-full truncate rounded px-2 py-1 text-left text-xs hover:bg-muted focus-visible:bg-muted focus-visible:outline-none"
                >
                  {name}
                </button>
              </li>
            ))}
          </ul>
        )}
      </PopoverContent>
    </Popover>
  )
}

/**
 * The names that fit what is typed (the goal part, before any "/"), ignoring case: those
 * that begin with it first, then those that hold it; none when the text already names one.
 */
export function matchingNames(names: readonly string[], typed: string, limit = 8): string[] {
  const name = goalNameOf(typed)
  if (names.includes(name)) return []
  const wanted = name.toLowerCase()
  const starts = names.filter((n) => n.toLowerCase().startsWith(wanted))
  const holds = names.filter((n) => !n.toLowerCase().startsWith(wanted) && n.toLowerCase().includes(wanted))
  return [...starts, ...holds].slice(0, limit)
}

/** The goal a record names: the text before "/" (a goal, "/" and a section). */
export function goalNameOf(goal: string | null): string {
  const trimmed = (goal ?? '').trim()
  const slash = trimmed.indexOf('/')
  return (slash < 0 ? trimmed : trimmed.slice(0, slash)).trim()
}

// A goal typed in the editor that has no goal file would collect nothing: say so and
// offer to create it before the record is saved.
function MissingGoalNotice({ root, goal }: { root: string | null; goal: string | null }) {
  const transport = useTransport()
  const commands = useCommands()
  const name = goalNameOf(goal)
  const { data: board } = useCommandQuery((r) => commands.get_goal_board({ root: r }), [], { enabled: name !== '' })
  const [creating, setCreating] = useState(false)
  if (!root || name === '' || !board || board.goals.some((g) => g.name === name)) return null
  const create = async () => {
    setCreating(true)
    await createMissingGoal(transport, root, name)
    setCreating(false)
  }
  return (
    <div role="status" className="flex items-center gap-2 rounded-md border border-amber-500/40 bg-amber-500/5 px-2 py-1 text-xs">
      <span className="min-w-0 flex-1">目标「<bdi>{name}</bdi>」不存在，这条记录不会归入任何目标。</span>
      <Button variant="outline" size="xs" disabled={creating} onClick={() => void create()}>
        创建目标
      </Button>
    </div>
  )
}

export function RecordEditor({ onModeExit }: { onModeExit?: () => void }) {
  const transport = useTransport()
  const commands = useCommands()
  const root = useWorkspaceStore((s) => s.root)
  const editFilename = useNavStore((s) => s.pageParams.editFilename ?? null)
  const addDate = useNavStore((s) => s.pageParams.addDate ?? null)
  const setPageParam = useNavStore((s) => s.setPageParam)
  const store = useDraftStoreApi()
  const s = useDraft()
  const mode = draftMode(s)
  const { enableOrganize } = useAiFlags(root)
  const [focused, setFocused] = useState(false)
  const [openChips, setOpenChips] = useState(0)
  const textRef = useRef<HTMLTextAreaElement>(null)
  // The existing goals, offered in the goal chip so that a typo does not make a new goal.
  const { data: goalBoard } = useCommandQuery((r) => commands.get_goal_board({ root: r }), [], { enabled: openChips > 0 })
  const goalNames = goalBoard?.goals.map((g) => g.name) ?? []

  // Start: a date or a record asked for by another page, else the stored draft.
  useEffect(() => {
    if (!root) return
    if (addDate) {
      startAddForDate(store, addDate)
      setPageParam('addDate', null)
    } else if (editFilename) {
      void editRecord(transport, store, root, editFilename).finally(() => setPageParam('editFilename', null))
    } else if (!store.getState().draftLoaded) {
      void loadDraft(transport, store, root)
    }
  }, [transport, store, root, editFilename, addDate, setPageParam])

  // A waiting draft write ends with the editor.
  useEffect(() => () => cancelDelayedDraftWrite(store), [store])

  // The text area grows with its text, up to a limit.
  useLayoutEffect(() => {
    const el = textRef.current
    if (!el) return
    el.style.height = 'auto'
    el.style.height = `${Math.min(el.scrollHeight, MAX_TEXT_HEIGHT)}px`
  }, [s.draft, s.organizeResult])

  const blank = s.draft.trim() === ''
  const today = localDate()

  const save = async () => {
    if (!root) return
    if (await saveRecord(transport, store, root)) onModeExit?.()
  }

  const remove = async () => {
    if (!root) return
    if (await deleteRecord(transport, store, root)) onModeExit?.()
  }

  const clearAll = async () => {
    if (!root || blank) return
    await clearDraft(transport, store, root)
  }

  // Typed text is never thrown away without asking. The focus goes back to the card
  // of the record left (a record begun for a date has none: then the text).
  const close = () => {
    const card = s.editTargetFilename
    void leaveRecordMode(transport, store, root).then((left) => {
      if (left) handFocus(() => (card && document.querySelector(`[data-record-filename="${CSS.escape(card)}"]`)) || textRef.current)
    })
  }

  // Ctrl/Cmd+Enter saves, from the text area and from every field of the organise panel.
  const onKeyDown = (e: KeyboardEvent<HTMLElement>) => {
    if (e.key !== 'Enter' || !(e.ctrlKey || e.metaKey)) return
    e.preventDefault()
    if (!blank && !s.saving && root) void save()
  }

  const saveButton = (
    <Button size="sm" title={`${modKeyName()} + Enter`} disabled={blank || s.saving || !root} onClick={() => void save()}>
      {s.saving ? <LoaderCircle className="animate-spin" /> : <Send />}
      {mode === 'edit' ? '更新' : '保存'}
    </Button>
  )

  const chipsShown = focused || !blank || (s.goal ?? '').trim() !== '' || s.title.trim() !== '' || openChips > 0
  const placeholder =
    mode === 'edit' ? '修改这条记录…' : mode === 'add-for-date' ? `记录 ${s.newRecordDate} 这一天做的事…` : '记录今天做的事…'

  return (
    <div data-testid="record-editor" className="flex min-h-0 flex-col gap-2">
      <div className="flex h-8 items-center gap-2 rounded-md border bg-muted/50 px-2 text-xs">
        {mode === 'edit' ? (
          <div className="flex min-w-0 flex-1 items-center gap-1.5">
            <span className="shrink-0 whitespace-nowrap text-muted-foreground">编辑</span>
            <span className="shrink-0 font-medium whitespace-nowrap">
              {s.editDate} {s.editTime}
            </span>
            <span className="shrink-0 text-muted-foreground">·</span>
            <span className="min-w-0 truncate" title={s.editTitle ?? undefined}>
              {s.editTitle}
            </span>
          </div>
        ) : (
          <div className="flex min-w-0 flex-1 items-center gap-1.5">
            {/* The field's own calendar button opens the picker. */}
            <DateInput
              aria-label="记录日期"
              title="记录日期（改为其他日期即为补记）"
              clearable
              value={s.newRecordDate ?? today}
              onChange={(v) => setRecordDate(transport, store, v && v !== localDate() ? v : null)}
              className="h-6 w-[7.5rem] px-1.5 text-xs"
            />
            {mode === 'add-for-date' && (
              <>
                <span className="text-muted-foreground">·</span>
                <Clock className="size-3.5 text-muted-foreground" />
                <Input
                  type="time"
                  aria-label="记录时间"
                  value={s.newRecordTime}
                  onChange={(e) => s.setNewRecordTime(e.target.value)}
                  className="h-6 w-24 px-1.5 text-xs"
                />
              </>
            )}
          </div>
        )}
        {mode !== 'new-today' && (
          <Button variant="ghost" size="icon-xs" title="退出编辑" aria-label="退出编辑" onClick={close}>
            <X />
          </Button>
        )}
      </div>

      <MissingGoalNotice root={root} goal={s.goal} />

      {s.organizeResult ? (
        <>
          {/* The panel shows what is saved: it can be saved from here, without closing it first.
              In a short window it scrolls, so the save row stays in view. */}
          <div className="min-h-0 overflow-y-auto" onKeyDown={onKeyDown}>
            <OrganizeResultPanel />
          </div>
          <div className="flex shrink-0 items-center gap-2">
            <div className="flex-1" />
            {saveButton}
          </div>
        </>
      ) : (
        <>
          {chipsShown && (
            <div
              data-editor-chips
              className="flex items-center gap-1.5"
              // Tab from a chip to the text keeps them; leaving both hides them again.
              onBlur={(e) => e.relatedTarget !== textRef.current && !e.currentTarget.contains(e.relatedTarget as Node | null) && setFocused(false)}
            >
              <Chip
                icon={<Target />}
                label="目标"
                disabled={s.organizing}
                value={s.goal ?? ''}
                active={(s.goal ?? '').trim() !== ''}
                fieldLabel="关联目标（可选）"
                placeholder="如 科研项目申报"
                onChange={(v) => s.setGoal(v === '' ? null : v)}
                onFocusField={() => setFocused(true)}
                onOpenChange={(open) => setOpenChips((n) => n + (open ? 1 : -1))}
                suggestions={goalNames}
              />
              <Chip
                icon={<Heading />}
                label="标题"
                value={s.title}
                active={s.title.trim() !== ''}
                disabled={mode === 'edit' || s.organizing}
                fieldLabel="标题"
                placeholder="留空则取正文首句"
                onChange={(v) => s.setTitle(v)}
                onFocusField={() => setFocused(true)}
                onOpenChange={(open) => setOpenChips((n) => n + (open ? 1 : -1))}
              />
            </div>
          )}
          <Textarea
            ref={textRef}
            rows={5}
            aria-label="记录内容"
            placeholder={placeholder}
            value={s.draft}
            // The reply replaces the text: nothing typed meanwhile may be lost, so the text waits.
            readOnly={s.organizing}
            aria-busy={s.organizing}
            // Where the focus goes when what had it on the page went away.
            data-main-action=""
            aria-describedby={s.organizing ? 'organizing-note' : undefined}
            onFocus={() => setFocused(true)}
            // Shift+Tab onto a chip keeps the chips: the keyboard's way to them on an empty text.
            onBlur={(e) => !(e.relatedTarget instanceof Element && e.relatedTarget.closest('[data-editor-chips]')) && setFocused(false)}
            onChange={(e) => typeDraft(transport, store, mode === 'new-today' && s.draftLoaded ? root : null, e.target.value)}
            onKeyDown={onKeyDown}
            // In a short window the text area gives way (down to three lines) before
            // the action row leaves the panel.
            className={cn('min-h-[4.5rem] shrink resize-none font-sans leading-relaxed', s.organizing && 'cursor-progress opacity-70')}
            style={{ maxHeight: MAX_TEXT_HEIGHT }}
          />
          {s.organizing && (
            <p id="organizing-note" className="text-xs text-muted-foreground">
              AI 正在整理，完成前文字暂不能修改（整理后可在结果里继续编辑）。
            </p>
          )}
          <div className="flex items-center gap-2">
            <span title={enableOrganize ? undefined : 'AI 整理未启用（设置 → AI 行为）'}>
              <Button
                variant="outline"
                size="sm"
                // The result panel that replaces it hands the focus back to it when it folds.
                data-focus-key="organize"
                disabled={!enableOrganize || blank || s.saving || !root || mode === 'edit'}
                busy={s.organizing}
                onClick={() => root && void organizeRecord(transport, store, root)}
              >
                {s.organizing ? <LoaderCircle className="animate-spin" /> : <Sparkles />}
                一键整理
              </Button>
            </span>
            {mode === 'new-today' && (
              <Button variant="ghost" size="sm" title="清空当前输入与草稿" disabled={blank || !root} onClick={() => void clearAll()}>
                <Eraser />
                清空
              </Button>
            )}
            {s.organizeOriginal && (
              <Button variant="ghost" size="sm" title="撤销一键整理，换回整理前的文字" onClick={() => restoreOriginal(transport, store)}>
                <Undo2 />
                恢复原文
              </Button>
            )}
            {mode === 'edit' && (
              <Button
                variant="outline"
                size="sm"
                className="text-destructive hover:text-destructive"
                disabled={s.saving || !root}
                onClick={() => void remove()}
              >
                <Trash2 />
                删除
              </Button>
            )}
            <div className="flex-1" />
            {saveButton}
          </div>
        </>
      )}
    </div>
  )
}
