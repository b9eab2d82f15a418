import type { Todo } from '@/lib/commands'
import { confirmAction } from '@/stores/confirmStore'
import { useTodoStore } from '@/stores/todoStore'
import type { Announce } from './announce'

/** Removes a todo after asking; resolves whether it was removed. */
export async function removeTodo(root: string, todo: Todo, announce: Announce): Promise<boolean> {
  if (!(await confirmAction(`确定删除待办「${todo.title}」？此操作不可撤销。`))) return false
  if (!(await useTodoStore.getState().remove(root, todo.id))) return false
  announce(`「${todo.title}」已删除`)
  return true
}
