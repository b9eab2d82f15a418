import { create } from 'zustand'
import { commands, type Todo, type TodoPatch } from '@/lib/commands'
import { errorText } from '@/lib/ipc'
import { notify } from '@/lib/notify'

// The todo list as the todo page and focus mode last loaded or changed it; the
// navigation rail counts the open ones. Every change answers the core's whole
// list, which replaces ours.
type TodoState = {
  todos: Todo[]
  isLoading: boolean
  setTodos: (todos: Todo[]) => void
  load: (root: string) => Promise<void>
  reset: () => void
  add: (root: string, title: string, content?: string) => Promise<void>
  update: (root: string, id: string, patch: TodoPatch) => Promise<void>
  toggle: (root: string, id: string) => Promise<void>
  remove: (root: string, id: string) => Promise<void>
  clearCompleted: (root: string) => Promise<void>
}

export const useTodoStore = create<TodoState>()((set, get) => ({
  todos: [],
  isLoading: false,
  setTodos: (todos) => set({ todos }),

  load: async (root) => {
    set({ isLoading: true })
    try {
      const todos = await commands.list_todos({ root })
      set({ todos, isLoading: false })
    } catch (e) {
      set({ isLoading: false })
      notify.error(`加载待办失败：${errorText(e)}`)
    }
  },

  reset: () => set({ todos: [] }),

  add: async (root, title, content) => {
    const t = title.trim()
    if (!t) return
    const c = content?.trim()
    set({ todos: await commands.add_todo({ root, title: t, content: c ? c : undefined }) })
  },

  update: async (root, id, patch) => {
    const sent: TodoPatch = {}
    if (patch.title !== undefined) {
      const t = patch.title.trim()
      if (!t) return
      sent.title = t
    }
    if (patch.content !== undefined) sent.content = patch.content.trim()
    set({ todos: await commands.update_todo({ root, id, patch: sent }) })
  },

  toggle: async (root, id) => {
    const kept = get().todos
    const now = new Date().toISOString()
    set({
      todos: kept.map((t) => (t.id === id ? { ...t, done: !t.done, completedAt: t.done ? null : now } : t)),
    })
    try {
      set({ todos: await commands.toggle_todo({ root, id }) })
    } catch (e) {
      set({ todos: kept })
      throw e
    }
  },

  remove: async (root, id) => {
    set({ todos: await commands.remove_todo({ root, id }) })
  },

  clearCompleted: async (root) => {
    set({ todos: await commands.clear_completed_todos({ root }) })
  },
}))

/** Open todos by `order`, then the finished ones by `order`. */
export function orderedTodos(todos: readonly Todo[]): { open: Todo[]; done: Todo[] } {
  const byOrder = (a: Todo, b: Todo) => (a.order ?? 0) - (b.order ?? 0)
  return {
    open: todos.filter((t) => !t.done).sort(byOrder),
    done: todos.filter((t) => t.done).sort(byOrder),
  }
}
