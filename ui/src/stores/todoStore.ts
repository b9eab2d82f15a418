import { create } from 'zustand'
import { commands, type Todo, type TodoPatch } from '@/lib/commands'
import { errorText } from '@/lib/ipc'
import { runMutation } from '@/stores/mutation'
import { notify } from '@/lib/notify'

// The todo list as the todo page and focus mode last loaded or changed it; the
// navigation rail counts the open ones. Every change answers the core's whole
// list, which replaces ours. Every change runs as a mutation: a failure is shown
// as a toast by the change itself, and the caller gets whether it went through.
type TodoState = {
  todos: Todo[]
  isLoading: boolean
  setTodos: (todos: Todo[]) => void
  load: (root: string) => Promise<void>
  reset: () => void
  add: (root: string, title: string, content?: string) => Promise<boolean>
  /** 'gone' when the answered list no longer holds the todo (removed elsewhere). */
  update: (root: string, id: string, patch: TodoPatch) => Promise<'saved' | 'gone' | 'failed'>
  toggle: (root: string, id: string) => Promise<boolean>
  remove: (root: string, id: string) => Promise<boolean>
  clearCompleted: (root: string) => Promise<boolean>
}

export const useTodoStore = create<TodoState>()((set, get) => {
  // Raised by every load and reset, so a list that arrives for a workspace no longer
  // shown is dropped instead of replacing the current one.
  let loadGeneration = 0

  /**
   * Runs a change whose answer is the whole list; stores the answer unless the list
   * was loaded or reset meanwhile. The failure toast reads "{errorPrefix}{error}".
   */
  async function change(call: () => Promise<Todo[]>, errorPrefix: string, onFailure?: () => void): Promise<Todo[] | null> {
    const since = loadGeneration
    const outcome = await runMutation(call, { errorPrefix, bump: false })
    if (!outcome.ok) {
      if (since === loadGeneration) onFailure?.()
      return null
    }
    if (since === loadGeneration) set({ todos: outcome.value })
    return outcome.value
  }

  return {
    todos: [],
    isLoading: false,
    setTodos: (todos) => set({ todos }),

    load: async (root) => {
      const mine = ++loadGeneration
      set({ isLoading: true })
      try {
        const todos = await commands.list_todos({ root })
        if (mine === loadGeneration) set({ todos, isLoading: false })
      } catch (e) {
        if (mine !== loadGeneration) return
        set({ isLoading: false })
        notify.error(`加载待办失败：${errorText(e)}`, { cause: e })
      }
    },

    reset: () => {
      loadGeneration++
      set({ todos: [], isLoading: false })
    },

    add: async (root, title, content) => {
      const t = title.trim()
      if (!t) return false
      const c = content?.trim()
      return (await change(() => commands.add_todo({ root, title: t, content: c ? c : undefined }), '添加待办失败：')) !== null
    },

    update: async (root, id, patch) => {
      const sent: TodoPatch = {}
      if (patch.title !== undefined) {
        const t = patch.title.trim()
        if (!t) return 'failed'
        sent.title = t
      }
      if (patch.content !== undefined) sent.content = patch.content.trim()
      const todos = await change(() => commands.update_todo({ root, id, patch: sent }), '保存待办失败：')
      if (todos === null) return 'failed'
      // The core answers the unchanged list for an id it does not know.
      return todos.some((t) => t.id === id) ? 'saved' : 'gone'
    },

    toggle: async (root, id) => {
      const kept = get().todos
      const now = new Date().toISOString()
      set({
        todos: kept.map((t) => (t.id === id ? { ...t, done: !t.done, completedAt: t.done ? null : now } : t)),
      })
      const todos = await change(() => commands.toggle_todo({ root, id }), '更新待办失败：', () => set({ todos: kept }))
      return todos !== null
    },

    remove: async (root, id) => (await change(() => commands.remove_todo({ root, id }), '删除待办失败：')) !== null,

    clearCompleted: async (root) =>
      (await change(() => commands.clear_completed_todos({ root }), '清空待办失败：')) !== null,
  }
})

/** Open todos by `order`, then the finished ones by `order`. */
export function orderedTodos(todos: readonly Todo[]): { open: Todo[]; done: Todo[] } {
  const byOrder = (a: Todo, b: Todo) => (a.order ?? 0) - (b.order ?? 0)
  return {
    open: todos.filter((t) => !t.done).sort(byOrder),
    done: todos.filter((t) => t.done).sort(byOrder),
  }
}
