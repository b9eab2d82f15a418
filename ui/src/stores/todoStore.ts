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

// Raised by every load and reset, so a list that arrives for a workspace no longer
// shown is dropped instead of replacing the current one.
let loadGeneration = 0

/** Stores a change's answer, unless the list was loaded or reset while it ran. */
async function keepIfCurrent(set: (s: Partial<TodoState>) => void, answer: Promise<Todo[]>) {
  const since = loadGeneration
  const todos = await answer
  if (since === loadGeneration) set({ todos })
}

export const useTodoStore = create<TodoState>()((set, get) => ({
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
      notify.error(`加载待办失败：${errorText(e)}`)
    }
  },

  reset: () => {
    loadGeneration++
    set({ todos: [], isLoading: false })
  },

  add: async (root, title, content) => {
    const t = title.trim()
    if (!t) return
    const c = content?.trim()
    await keepIfCurrent(set, commands.add_todo({ root, title: t, content: c ? c : undefined }))
  },

  update: async (root, id, patch) => {
    const sent: TodoPatch = {}
    if (patch.title !== undefined) {
      const t = patch.title.trim()
      if (!t) return
      sent.title = t
    }
    if (patch.content !== undefined) sent.content = patch.content.trim()
    await keepIfCurrent(set, commands.update_todo({ root, id, patch: sent }))
  },

  toggle: async (root, id) => {
    const kept = get().todos
    const now = new Date().toISOString()
    set({
      todos: kept.map((t) => (t.id === id ? { ...t, done: !t.done, completedAt: t.done ? null : now } : t)),
    })
    const since = loadGeneration
    try {
      const todos = await commands.toggle_todo({ root, id })
      if (since === loadGeneration) set({ todos })
    } catch (e) {
      if (since === loadGeneration) set({ todos: kept })
      throw e
    }
  },

  remove: async (root, id) => {
    await keepIfCurrent(set, commands.remove_todo({ root, id }))
  },

  clearCompleted: async (root) => {
    await keepIfCurrent(set, commands.clear_completed_todos({ root }))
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
