// The todo page: add, edit in place, tick off, copy, remove and clear finished todos.
import { memo, useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react'
import { ChevronDown, ChevronRight, Copy, Loader2, Maximize2, Trash2 } from 'lucide-react'
import { Button } from '@/components/ui/button'
import { Checkbox } from '@/components/ui/checkbox'
import { IconSprite, SpriteIcon } from '@/components/ui/icon-sprite'
import { ScrollArea } from '@/components/ui/scroll-area'
import { cn } from '@/lib/cn'
import { useWindowedList } from '@/lib/useWindowedList'
import { WindowedRows } from '@/components/WindowedRows'
import type { Todo } from '@/lib/commands'
import { useTransport } from '@/lib/ipc'
import { useNavStore } from '@/stores/navStore'
import { orderedTodos, useTodoStore } from '@/stores/todoStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { formatTodoTime, INVALID_RING, isSubmitKey, useAnnouncer } from './todoText'
import { FittedTextarea } from './FittedTextarea'
import { useTodoForm } from './useTodoForm'
import type { Announce } from './actions/announce'
import { clearCompletedTodos } from './actions/clearCompletedTodos'
import { copyTodoTitle } from './actions/copyTodoTitle'
import { removeTodo } from './actions/removeTodo'
import { saveTodoEdit } from './actions/saveTodoEdit'
import { toggleTodo } from './actions/toggleTodo'
import { loadTodos } from './actions/todoList'

/** Page areas grow with their content: titles 4.5–10 rem, contents 6–20 rem. */
const REM = 16
/** A one-line row's height and the room between rows, in pixels (the lists are windowed). */
const ROW_ESTIMATE = 38
const ROW_GAP = 6
const todoKey = (t: Todo) => t.id
/**
 * Where the focus goes when what held it leaves the page (a removed or ticked-off
 * row, the finished section after 清空, a row's editor): a todo's row by id, or the
 * add form's title field (`id` null).
 */
type FocusHome = { id: string | null }

/** Whether nothing on the page holds the focus: it fell to the body, or it is in the confirmation, which was answered and is closing. */
const focusIsFree = () => {
  const el = document.activeElement
  return !el || el === document.body || el.closest('[data-confirm]') !== null
}

/** The todo next to `todo` in its section (the next, else the one before), or null when it is alone there. */
function neighbourOf(todo: Todo): string | null {
  const { open, done } = orderedTodos(useTodoStore.getState().todos)
  const list = todo.done ? done : open
  const i = list.findIndex((t) => t.id === todo.id)
  return i < 0 ? null : ((list[i + 1] ?? list[i - 1])?.id ?? null)
}

/** The rows' icons, drawn once in the page's sprite. */
const ICONS = { 'todo-icon-focus': Maximize2, 'todo-icon-copy': Copy, 'todo-icon-delete': Trash2 }

/** The title field and, when open, the content field of the add form and of a row's editor. */
function TodoFields({
  titleRef,
  title,
  content,
  contentOpen,
  setTitle,
  setContent,
  onKey,
  busy,
  invalid,
  labels,
  main,
}: {
  /** The add form's: the page's main action, where the focus goes when what had it went away. */
  main?: boolean
  titleRef: React.Ref<HTMLTextAreaElement>
  title: string
  content: string
  contentOpen: boolean
  setTitle: (v: string) => void
  setContent: (v: string) => void
  onKey: (e: KeyboardEvent) => void
  busy?: boolean
  invalid: boolean
  labels: { title: string; titlePlaceholder?: string; content: string; contentPlaceholder: string }
}) {
  return (
    <>
      <FittedTextarea
        ref={titleRef}
        rows={3}
        min={4.5 * REM}
        max={10 * REM}
        value={title}
        disabled={busy}
        aria-label={labels.title}
        data-main-action={main ? '' : undefined}
        placeholder={labels.titlePlaceholder}
        className={cn(invalid && INVALID_RING)}
        onChange={(e) => setTitle(e.target.value)}
        onKeyDown={onKey}
      />
      {contentOpen && (
        <FittedTextarea
          rows={6}
          min={6 * REM}
          max={20 * REM}
          value={content}
          disabled={busy}
          aria-label={labels.content}
          placeholder={labels.contentPlaceholder}
          onChange={(e) => setContent(e.target.value)}
          onKeyDown={onKey}
        />
      )}
    </>
  )
}

function ContentToggle({ open, onToggle }: { open: boolean; onToggle: () => void }) {
  return (
    <button type="button" className="text-xs text-muted-foreground hover:text-foreground" onClick={onToggle}>
      {open ? '收起详细内容' : '＋ 添加详细内容'}
    </button>
  )
}

export default function TodoPage() {
  const transport = useTransport()
  const root = useWorkspaceStore((s) => s.root)
  const todos = useTodoStore((s) => s.todos)
  const isLoading = useTodoStore((s) => s.isLoading)
  const [announcement, announce] = useAnnouncer()
  // The rows being edited, kept here so that a row scrolled out of the window and
  // back comes back still editing.
  const [editing, setEditing] = useState<ReadonlySet<string>>(new Set())
  const [focusHome, setFocusHome] = useState<FocusHome | null>(null)

  useEffect(() => {
    if (root) void loadTodos(transport, root)
    else useTodoStore.getState().reset()
  }, [transport, root])

  // The rows' handlers stay the same from one drawing to the next, so a row whose
  // todo did not change is not drawn again.
  const setRowEditing = useCallback((id: string, on: boolean) => setEditing((s) => toggledIn(s, id, on)), [])
  const onToggle = useCallback(
    async (todo: Todo) => {
      if (!root) return
      // The row leaves its section at once (and comes back if the core refuses).
      const next = neighbourOf(todo)
      const toggled = await toggleTodo(transport, root, todo, announce)
      setFocusHome({ id: toggled ? next : todo.id })
    },
    [transport, root, announce],
  )
  const onRemove = useCallback(
    async (todo: Todo) => {
      if (!root) return
      const next = neighbourOf(todo)
      if (await removeTodo(transport, root, todo, announce)) setFocusHome({ id: next })
    },
    [transport, root, announce],
  )
  const onRowLeft = useCallback((id: string) => setFocusHome({ id }), [])
  const onFocusPlaced = useCallback(() => setFocusHome(null), [])


  // Sorted once a list: the page draws again on every edit, focus and announcement.
  const { open, done } = useMemo(() => orderedTodos(todos), [todos])

  if (!root) {
    return (
      <div data-page="todo" className="flex flex-1 items-center justify-center text-sm text-muted-foreground">
        请先打开工作区
      </div>
    )
  }

  // A row's list places the focus on its own row; a home that is no todo is the add form's title field.
  const homeIsRow = focusHome !== null && focusHome.id !== null && todos.some((t) => t.id === focusHome.id)
  const onClear = async () => {
    if (await clearCompletedTodos(transport, root, announce)) setFocusHome({ id: null })
  }

  return (
    <div data-page="todo" className="flex min-h-0 flex-1 flex-col">
      <IconSprite icons={ICONS} />
      <ScrollArea className="min-h-0 flex-1">
        <div className="mx-auto flex w-full max-w-3xl flex-col gap-4 p-6">
          <h1 className="text-lg font-semibold">
            待办
            {open.length > 0 && <span className="ml-1 text-muted-foreground">({open.length})</span>}
          </h1>
          <AddForm announce={announce} focusHere={focusHome !== null && !homeIsRow} onFocusPlaced={onFocusPlaced} />
          {todos.length === 0 ? (
            isLoading ? (
              <div className="flex items-center gap-2 py-8 text-sm text-muted-foreground">
                <Loader2 className="size-4 animate-spin" />
                加载中…
              </div>
            ) : (
              <div className="py-8 text-center text-sm text-muted-foreground">还没有待办，新建一条试试</div>
            )
          ) : (
            <TodoList
              todos={open}
              keep={editing}
              focusId={focusHome?.id ?? null}
              onFocusPlaced={onFocusPlaced}
              row={(t) => (
                <OpenRow
                  todo={t}
                  root={root}
                  announce={announce}
                  editing={editing.has(t.id)}
                  setEditing={setRowEditing}
                  onLeft={onRowLeft}
                  onToggle={onToggle}
                  onRemove={onRemove}
                />
              )}
            />
          )}
          {done.length > 0 && (
            <DoneSection
              done={done}
              focusId={focusHome?.id ?? null}
              onFocusPlaced={onFocusPlaced}
              onToggle={onToggle}
              onRemove={onRemove}
              onClear={onClear}
            />
          )}
        </div>
      </ScrollArea>
      <div role="status" aria-live="polite" aria-atomic="true" className="sr-only">
        {announcement}
      </div>
    </div>
  )
}

/** `s` with `id` in it when `on`, else without it. */
function toggledIn(s: ReadonlySet<string>, id: string, on: boolean): ReadonlySet<string> {
  if (s.has(id) === on) return s
  const next = new Set(s)
  if (on) next.add(id)
  else next.delete(id)
  return next
}

/**
 * A list of todos of which only the rows in or near the view are mounted (the
 * focused row, its neighbours and the rows in `keep` always are), so a list of
 * thousands draws as fast as a screenful and Tab still walks every row in order.
 */
function TodoList({
  todos,
  keep,
  row,
  muted,
  focusId,
  onFocusPlaced,
}: {
  todos: Todo[]
  keep?: ReadonlySet<string>
  row: (t: Todo) => ReactNode
  muted?: boolean
  /** A row of this list to give the focus to (drawn first when it is out of the window), unless something else took it. */
  focusId: string | null
  onFocusPlaced: () => void
}) {
  const keepIndices: number[] = []
  if (keep && keep.size > 0) todos.forEach((t, i) => keep.has(t.id) && keepIndices.push(i))
  const list = useWindowedList({
    items: todos,
    keyOf: todoKey,
    estimate: ROW_ESTIMATE,
    gap: ROW_GAP,
    keep: keepIndices,
  })
  const name = muted ? 'done' : 'open'
  const { reveal } = list
  useEffect(() => {
    if (focusId === null) return
    const i = todos.findIndex((t) => t.id === focusId)
    if (i < 0) return
    const el = document.querySelector<HTMLElement>(`[data-todo-list="${name}"] [data-row-focus="${CSS.escape(focusId)}"]`)
    // Not drawn: drawn by the next rendering, and this runs again then.
    if (!el) return reveal(i)
    if (focusIsFree()) el.focus()
    onFocusPlaced()
  })
  return (
    <WindowedRows
      list={list}
      as="ul"
      data-todo-list={name}
      rowProps={(index) => ({ 'aria-posinset': index + 1, 'aria-setsize': todos.length })}
    >
      {(index) => row(todos[index])}
    </WindowedRows>
  )
}

function AddForm({ announce, focusHere, onFocusPlaced }: { announce: Announce; focusHere: boolean; onFocusPlaced: () => void }) {
  const root = useWorkspaceStore((s) => s.root)
  const form = useTodoForm()
  const { title, setTitle, content, setContent, contentOpen, setContentOpen, busy, invalid, titleRef } = form

  useEffect(() => titleRef.current?.focus(), [titleRef])
  useEffect(() => {
    if (!focusHere) return
    if (focusIsFree()) titleRef.current?.focus()
    onFocusPlaced()
  }, [focusHere, titleRef, onFocusPlaced])

  const onKey = (e: KeyboardEvent) => {
    if (isSubmitKey(e)) {
      e.preventDefault()
      void form.addTodo(root, announce)
    }
  }

  return (
    <div className="flex flex-col gap-2 rounded-lg border border-border bg-card p-3">
      <TodoFields
        titleRef={titleRef}
        title={title}
        content={content}
        contentOpen={contentOpen}
        setTitle={setTitle}
        setContent={setContent}
        onKey={onKey}
        busy={busy}
        invalid={invalid}
        main
        labels={{
          title: '新建待办标题',
          titlePlaceholder: '新建待办…（Ctrl/Cmd+Enter 或点击添加）',
          content: '新建待办详细内容',
          contentPlaceholder: '详细内容…（Ctrl/Cmd+Enter 或点击添加）',
        }}
      />
      <div className="flex items-center justify-between">
        <ContentToggle open={contentOpen} onToggle={() => setContentOpen((o) => !o)} />
        <Button size="sm" aria-label="添加待办" disabled={!title.trim() || busy} onClick={() => void form.addTodo(root, announce)}>
          {busy && <Loader2 className="animate-spin" />}
          添加
        </Button>
      </div>
    </div>
  )
}

function RowButtons({ children }: { children: ReactNode }) {
  return (
    <div className="flex shrink-0 items-center gap-0.5 opacity-0 transition-opacity group-focus-within:opacity-100 group-hover:opacity-100">
      {children}
    </div>
  )
}

function CopyButton({ title }: { title: string }) {
  return (
    <Button variant="ghost" size="icon-xs" title="复制" aria-label="复制待办内容" onClick={() => void copyTodoTitle(title)}>
      <SpriteIcon id="todo-icon-copy" />
    </Button>
  )
}

function DeleteButton({ onClick }: { onClick: () => void }) {
  return (
    <Button variant="ghost" size="icon-xs" title="删除" aria-label="删除待办" onClick={onClick}>
      <SpriteIcon id="todo-icon-delete" />
    </Button>
  )
}

function TodoTime({ value }: { value: string | null | undefined }) {
  return (
    <time className="shrink-0 text-xs leading-5 text-muted-foreground tabular-nums" title={value ?? undefined}>
      {formatTodoTime(value)}
    </time>
  )
}

const OpenRow = memo(function OpenRow({
  todo,
  root,
  announce,
  editing,
  setEditing,
  onLeft,
  onToggle,
  onRemove,
}: {
  todo: Todo
  root: string
  announce: Announce
  editing: boolean
  setEditing: (id: string, on: boolean) => void
  /** The row's editor closed: the focus, if it fell with the editor, goes back to the row. */
  onLeft: (id: string) => void
  onToggle: (todo: Todo) => Promise<void>
  onRemove: (todo: Todo) => Promise<void>
}) {
  const enterFocusMode = useNavStore((s) => s.enterFocusMode)
  const startEdit = () => setEditing(todo.id, true)
  // As in a list of tasks elsewhere: Space ticks the row off (its check box's key),
  // Enter or F2 edits it.
  const onKey = (e: KeyboardEvent) => {
    if (e.target !== e.currentTarget || e.altKey || e.ctrlKey || e.metaKey) return
    if (e.key === 'Enter' || e.key === 'F2') {
      e.preventDefault()
      startEdit()
    } else if (e.key === ' ') {
      e.preventDefault()
      void onToggle(todo)
    }
  }

  if (editing) {
    return (
      <div className="rounded-lg border border-ring bg-card p-3">
        <RowEditor
          todo={todo}
          root={root}
          announce={announce}
          onDone={() => {
            setEditing(todo.id, false)
            onLeft(todo.id)
          }}
        />
      </div>
    )
  }
  return (
    <div className="group flex items-start gap-3 rounded-lg border border-border bg-card px-3 py-2">
      <Checkbox className="mt-0.5 border-muted-foreground/60" checked={false} aria-label="标记为已完成" onCheckedChange={() => void onToggle(todo)} />
      <div
        role="button"
        tabIndex={0}
        data-row-focus={todo.id}
        title="双击或按 Enter / F2 编辑，空格标记完成"
        aria-label={`编辑待办：${todo.title}`}
        className="min-w-0 flex-1 cursor-text rounded-sm outline-none focus-visible:ring-2 focus-visible:ring-ring/50"
        onDoubleClick={startEdit}
        onKeyDown={onKey}
      >
        <div dir="auto" className="text-sm break-words whitespace-pre-wrap">{todo.title}</div>
        {todo.content && (
          <div className="mt-0.5 text-xs break-words whitespace-pre-wrap text-muted-foreground">{todo.content}</div>
        )}
      </div>
      <TodoTime value={todo.createdAt} />
      <RowButtons>
        <Button
          variant="ghost"
          size="icon-xs"
          title="在专注模式中编辑"
          aria-label={`在专注模式中编辑：${todo.title}`}
          onClick={() => enterFocusMode(todo.id)}
        >
          <SpriteIcon id="todo-icon-focus" />
        </Button>
        <CopyButton title={todo.title} />
        <DeleteButton onClick={() => void onRemove(todo)} />
      </RowButtons>
    </div>
  )
})

function RowEditor({
  todo,
  root,
  announce,
  onDone,
}: {
  todo: Todo
  root: string
  announce: Announce
  onDone: () => void
}) {
  const transport = useTransport()
  const form = useTodoForm(todo)
  const { title, setTitle, content, setContent, contentOpen, setContentOpen, invalid, titleRef } = form
  const saving = useRef(false)

  useEffect(() => {
    const el = titleRef.current
    el?.focus()
    el?.setSelectionRange(el.value.length, el.value.length)
  }, [titleRef])

  const save = async () => {
    if (saving.current) return
    saving.current = true
    const outcome = await saveTodoEdit(transport, root, todo, { title, content, contentOpen }, announce)
    saving.current = false
    if (outcome === 'refused') form.refuse()
    else if (outcome !== 'failed') onDone()
  }
  const onKey = (e: KeyboardEvent) => {
    if (isSubmitKey(e)) {
      e.preventDefault()
      void save()
    } else if (e.key === 'Escape') {
      e.preventDefault()
      e.stopPropagation()
      onDone()
    }
  }

  return (
    <div
      className="flex flex-col gap-2"
      onBlur={(e) => {
        // Moving between the editor's own fields and buttons is not leaving it.
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) void save()
      }}
    >
      <TodoFields
        titleRef={titleRef}
        title={title}
        content={content}
        contentOpen={contentOpen}
        setTitle={setTitle}
        setContent={setContent}
        onKey={onKey}
        invalid={invalid}
        labels={{ title: '编辑待办标题', content: '编辑待办详细内容', contentPlaceholder: '详细内容…' }}
      />
      <div className="flex flex-wrap items-center gap-2">
        <ContentToggle open={contentOpen} onToggle={() => setContentOpen((o) => !o)} />
        <span className="ml-auto text-xs text-muted-foreground">Ctrl+Enter 保存 · Esc 取消</span>
        <Button size="sm" onClick={() => void save()}>
          保存
        </Button>
        <Button size="sm" variant="outline" onMouseDown={(e) => e.preventDefault()} onClick={onDone}>
          取消
        </Button>
      </div>
    </div>
  )
}

function DoneSection({
  done,
  focusId,
  onFocusPlaced,
  onToggle,
  onRemove,
  onClear,
}: {
  done: Todo[]
  focusId: string | null
  onFocusPlaced: () => void
  onToggle: (t: Todo) => Promise<void>
  onRemove: (t: Todo) => Promise<void>
  onClear: () => Promise<void>
}) {
  const [open, setOpen] = useState(false)
  const Chevron = open ? ChevronDown : ChevronRight
  const toggle = useRef<HTMLButtonElement>(null)
  // A finished todo to focus while the section is closed: its toggle takes the focus.
  const homeHidden = !open && focusId !== null && done.some((t) => t.id === focusId)
  useEffect(() => {
    if (!homeHidden) return
    if (focusIsFree()) toggle.current?.focus()
    onFocusPlaced()
  }, [homeHidden, onFocusPlaced])
  return (
    <section className="flex flex-col gap-1.5">
      <div className="flex items-center justify-between">
        <button
          ref={toggle}
          type="button"
          aria-expanded={open}
          className="flex items-center gap-1 text-sm text-muted-foreground hover:text-foreground"
          onClick={() => setOpen((o) => !o)}
        >
          <Chevron className="size-4" />
          已完成 ({done.length})
        </button>
        <Button variant="ghost" size="xs" onClick={() => void onClear()}>
          清空已完成
        </Button>
      </div>
      {open && (
        <TodoList
          todos={done}
          muted
          focusId={focusId}
          onFocusPlaced={onFocusPlaced}
          row={(t) => (
            <div className="group flex items-start gap-3 rounded-lg border border-border/60 px-3 py-2">
              <Checkbox
                className="mt-0.5"
                checked
                data-row-focus={t.id}
                aria-label="标记为未完成"
                onCheckedChange={() => void onToggle(t)}
              />
              <div className="min-w-0 flex-1 text-muted-foreground line-through">
                <div dir="auto" className="text-sm break-words whitespace-pre-wrap">{t.title}</div>
                {t.content && <div className="mt-0.5 text-xs break-words whitespace-pre-wrap">{t.content}</div>}
              </div>
              <TodoTime value={t.createdAt} />
              <RowButtons>
                <CopyButton title={t.title} />
                <DeleteButton onClick={() => void onRemove(t)} />
              </RowButtons>
            </div>
          )}
        />
      )}
    </section>
  )
}
