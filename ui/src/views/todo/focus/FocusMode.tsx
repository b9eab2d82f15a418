// Focus mode: the whole window shrinks to a phone-sized panel for adding or
// editing one todo at a time, and is put back when the user leaves.
import { useEffect, useRef, useState, type KeyboardEvent, type RefObject } from 'react'
import { Loader2, PanelLeft, PanelRight, Pin, PinOff, X } from 'lucide-react'
import { Button } from '@/components/ui/button'
import { FittedTextarea } from '@/views/todo/FittedTextarea'
import { cn } from '@/lib/cn'
import type { Todo } from '@/lib/commands'
import { useTransport } from '@/lib/ipc'
import { useAppWindow } from '@/lib/window'
import { useNavStore } from '@/stores/navStore'
import { useTodoStore } from '@/stores/todoStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { useAlwaysOnTop } from '@/lib/useAlwaysOnTop'
import { INVALID_RING, isSubmitKey, useAnnouncer } from '@/views/todo/todoText'
import { saveTodoEdit } from '@/views/todo/actions/saveTodoEdit'
import { useTodoForm } from '@/views/todo/useTodoForm'
import { dockWindow, type FocusWindow } from './windowFit'
import { confirmAction } from '@/stores/confirmStore'

type Mode = { kind: 'create' } | { kind: 'edit'; todo: Todo }

/** Whether the editor holds text not yet saved; the editor sets it while it is shown. */
type UnsavedCheck = RefObject<() => boolean>

/**
 * `focusWindow` shrinks and restores the window; the frame keeps one for the page's
 * life, so a leave still running when focus mode opens again is cancelled by the enter.
 */
export default function FocusMode({ focusWindow }: { focusWindow: FocusWindow }) {
  const root = useWorkspaceStore((s) => s.root)
  const exitFocusMode = useNavStore((s) => s.exitFocusMode)
  const unsaved: UnsavedCheck = useRef(() => false)

  // The window follows the component: shrunk while it is shown, put back after.
  useEffect(() => {
    void focusWindow.enter()
    return () => void focusWindow.leave()
  }, [focusWindow])

  return (
    <div data-page="focus" className="flex h-full flex-col bg-background text-foreground">
      <FocusHeader unsaved={unsaved} />
      {root ? (
        <FocusEditor root={root} unsaved={unsaved} />
      ) : (
        <div className="flex flex-1 flex-col items-center justify-center gap-3 text-sm text-muted-foreground">
          请先打开工作区
          <Button variant="outline" size="sm" onClick={exitFocusMode}>
            退出专注模式
          </Button>
        </div>
      )}
    </div>
  )
}

/** Leaves focus mode, asking first when the editor holds unsaved text. */
async function leaveFocusMode(unsaved: UnsavedCheck) {
  if (unsaved.current() && !(await confirmAction('有未保存的内容，确定退出专注模式？'))) return
  useNavStore.getState().exitFocusMode()
}

function FocusHeader({ unsaved }: { unsaved: UnsavedCheck }) {
  const appWindow = useAppWindow()
  const { isAlwaysOnTop, toggle } = useAlwaysOnTop()
  return (
    <header
      className="flex h-10 shrink-0 items-center gap-1 border-b border-border px-2 select-none"
      onMouseDown={(e) => {
        if (e.button === 0 && !(e.target as HTMLElement).closest('button')) void appWindow.startDragging().catch(() => {})
      }}
    >
      <span className="text-sm font-semibold">Tesselog</span>
      <span className="text-sm text-muted-foreground">· 专注待办</span>
      <div className="ml-auto flex items-center gap-0.5">
        <Button variant="ghost" size="icon-sm" title="停靠到屏幕左侧" aria-label="停靠到屏幕左侧" onClick={() => void dockWindow('left', appWindow)}>
          <PanelLeft />
        </Button>
        <Button variant="ghost" size="icon-sm" title="停靠到屏幕右侧" aria-label="停靠到屏幕右侧" onClick={() => void dockWindow('right', appWindow)}>
          <PanelRight />
        </Button>
        <Button
          variant="ghost"
          size="icon-sm"
          title={isAlwaysOnTop ? '取消置顶' : '置顶窗口'}
          aria-label={isAlwaysOnTop ? '取消置顶' : '置顶窗口'}
          aria-pressed={isAlwaysOnTop}
          onClick={() => void toggle().catch(() => {})}
        >
          {isAlwaysOnTop ? <PinOff /> : <Pin />}
        </Button>
        <Button variant="ghost" size="icon-sm" title="退出专注模式（Esc）" aria-label="退出专注模式" onClick={() => void leaveFocusMode(unsaved)}>
          <X />
        </Button>
      </div>
    </header>
  )
}

function FocusEditor({ root, unsaved: unsavedCheckRef }: { root: string; unsaved: UnsavedCheck }) {
  const transport = useTransport()
  const focusTodoId = useNavStore((s) => s.focusTodoId)
  const exitFocusMode = useNavStore((s) => s.exitFocusMode)
  const [announcement, announce] = useAnnouncer()

  const [mode, setMode] = useState<Mode>(() => {
    const todo = focusTodoId ? useTodoStore.getState().todos.find((t) => t.id === focusTodoId) : undefined
    return todo ? { kind: 'edit', todo } : { kind: 'create' }
  })
  const form = useTodoForm(mode.kind === 'edit' ? mode.todo : {})
  const { title, setTitle, content, setContent, contentOpen, setContentOpen, busy, invalid, titleRef, focusTitleSoon } = form

  useEffect(() => {
    if (focusTodoId && mode.kind === 'create') announce('目标待办不存在，已切换为新建')
    titleRef.current?.focus()
    // Only at the start of focus mode.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [])

  const unsaved =
    mode.kind === 'edit'
      ? title !== mode.todo.title || content !== (mode.todo.content ?? '')
      : title !== '' || content !== ''
  const unsavedRef = useRef(unsaved)
  useEffect(() => {
    unsavedRef.current = unsaved
  })
  useEffect(() => {
    unsavedCheckRef.current = () => unsavedRef.current
    return () => {
      unsavedCheckRef.current = () => false
    }
  }, [unsavedCheckRef])

  const toCreate = () => {
    setMode({ kind: 'create' })
    form.fill({ title: '' })
    focusTitleSoon()
  }

  const addTodo = () => form.addTodo(root, announce)

  const save = async (thenLeave: boolean) => {
    if (mode.kind !== 'edit') return
    const outcome = await saveTodoEdit(transport, root, mode.todo, { title, content, contentOpen }, announce)
    if (outcome === 'refused') form.refuse()
    if (outcome === 'refused' || outcome === 'failed') return
    if (outcome === 'gone') {
      // The text stays in the fields, to be added as a new todo.
      setMode({ kind: 'create' })
      focusTitleSoon()
      return
    }
    if (thenLeave) exitFocusMode()
    else toCreate()
  }

  const onKey = (e: KeyboardEvent) => {
    if (isSubmitKey(e)) {
      e.preventDefault()
      if (mode.kind === 'edit') void save(false)
      else void addTodo()
    } else if (e.key === 'Escape') {
      e.preventDefault()
      if (mode.kind === 'edit' && unsaved) {
        form.fill(mode.todo)
        announce('已还原修改')
      } else {
        void leaveFocusMode(unsavedCheckRef)
      }
    }
  }

  const action = mode.kind === 'edit' ? '保存' : '添加'
  return (
    <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto p-4">
      {mode.kind === 'edit' && (
        <div className="truncate text-xs text-muted-foreground">正在编辑：<bdi>{mode.todo.title}</bdi></div>
      )}
      <FittedTextarea
        ref={titleRef}
        rows={7}
        min={160}
        max={480}
        step={80}
        value={title}
        disabled={busy}
        aria-label={mode.kind === 'edit' ? '编辑待办标题' : '新建待办标题'}
        placeholder={mode.kind === 'edit' ? '待办标题…（Ctrl/Cmd+Enter 保存）' : '新建待办…（Ctrl/Cmd+Enter 添加）'}
        className={cn(invalid && INVALID_RING)}
        onChange={(e) => setTitle(e.target.value)}
        onKeyDown={onKey}
      />
      {contentOpen && (
        <FittedTextarea
          rows={9}
          min={200}
          max={560}
          step={80}
          value={content}
          disabled={busy}
          aria-label="待办详细内容"
          placeholder="详细内容…"
          onChange={(e) => setContent(e.target.value)}
          onKeyDown={onKey}
        />
      )}
      <button
        type="button"
        className="self-start text-xs text-muted-foreground hover:text-foreground"
        onClick={() => setContentOpen((o) => !o)}
      >
        {contentOpen ? '收起详细内容' : '＋ 添加详细内容'}
      </button>
      <div className="flex gap-2">
        {mode.kind === 'edit' ? (
          <>
            <Button className="flex-1" onClick={() => void save(false)}>
              保存
            </Button>
            <Button className="flex-1" variant="outline" onClick={() => void save(true)}>
              保存并退出
            </Button>
          </>
        ) : (
          <Button className="flex-1" disabled={busy} onClick={() => void addTodo()}>
            {busy && <Loader2 className="animate-spin" />}
            添加待办
          </Button>
        )}
      </div>
      <p className="mt-auto text-center text-xs text-muted-foreground">
        Ctrl+Enter {action} · Esc 退出
      </p>
      <div role="status" aria-live="polite" aria-atomic="true" className="sr-only">
        {announcement}
      </div>
    </div>
  )
}
