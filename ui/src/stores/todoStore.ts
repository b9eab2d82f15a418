import { create } from 'zustand'
import type { Todo } from '@/lib/commands'

// The todo list as the todo page and focus mode last loaded it; the navigation
// rail counts the open ones.
type TodoState = {
  todos: Todo[]
  setTodos: (todos: Todo[]) => void
}

export const useTodoStore = create<TodoState>()((set) => ({
  todos: [],
  setTodos: (todos) => set({ todos }),
}))
