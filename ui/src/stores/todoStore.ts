import { create } from 'zustand'
import type { Todo } from '@/lib/commands'

// The todo list as the todo page and focus mode last loaded or changed it; the
// navigation rail counts the open ones. What changes it (load, add, edit, tick off,
// remove, clear) is the todo page's actions (views/todo/actions/): every change
// answers the core's whole list, which replaces ours.
type TodoState = {
  todos: Todo[]
  isLoading: boolean
  /**
   * Raised by every load and reset, so a list that arrives for a workspace no longer
   * shown (or after a newer load) is dropped instead of replacing the current one.
   */
  loadGeneration: number
  setTodos: (todos: Todo[]) => void
  /** Empties the list and drops every answer still on its way. */
  reset: () => void
}

export const useTodoStore = create<TodoState>()((set) => ({
  todos: [],
  isLoading: false,
  loadGeneration: 0,
  setTodos: (todos) => set({ todos }),
  reset: () => set((s) => ({ todos: [], isLoading: false, loadGeneration: s.loadGeneration + 1 })),
}))

/** Open todos by `order`, then the finished ones by `order`. */
export function orderedTodos(todos: readonly Todo[]): { open: Todo[]; done: Todo[] } {
  const byOrder = (a: Todo, b: Todo) => (a.order ?? 0) - (b.order ?? 0)
  return {
    open: todos.filter((t) => !t.done).sort(byOrder),
    done: todos.filter((t) => t.done).sort(byOrder),
  }
}
