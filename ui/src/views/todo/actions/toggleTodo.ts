import type { Todo } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { useTodoStore } from '@/stores/todoStore'
import type { Announce } from './announce'
import { changeTodos } from './todoList'

/** Ticks a todo off or opens it again; the list shows the flip at once and goes back if the core refuses. */
export async function toggleTodo(transport: Transport, root: string, todo: Todo, announce: Announce): Promise<boolean> {
  const kept = useTodoStore.getState().todos
  const now = new Date().toISOString()
  useTodoStore.setState({
    todos: kept.map((t) => (t.id === todo.id ? { ...t, done: !t.done, completedAt: t.done ? null : now } : t)),
  })
  const todos = await changeTodos(transport, (core) => core.toggle_todo({ root, id: todo.id }), '更新待办失败：', () =>
    useTodoStore.setState({ todos: kept }),
  )
  if (todos === null) return false
  announce(todo.done ? `「${todo.title}」已恢复为未完成` : `「${todo.title}」已完成`)
  return true
}
