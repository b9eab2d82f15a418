import type { Todo } from '@/lib/commands'
import { useTodoStore } from '@/stores/todoStore'
import type { Announce } from './announce'

/** Ticks a todo off or opens it again; the list shows the flip at once and goes back if the core refuses. */
export async function toggleTodo(root: string, todo: Todo, announce: Announce): Promise<boolean> {
  if (!(await useTodoStore.getState().toggle(root, todo.id))) return false
  announce(todo.done ? `「${todo.title}」已恢复为未完成` : `「${todo.title}」已完成`)
  return true
}
