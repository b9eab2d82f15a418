import type { Todo } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { confirmAction } from '@/stores/confirmStore'
import type { Announce } from './announce'
import { changeTodos } from './todoList'

/** Removes a todo after asking; resolves whether it was removed. */
export async function removeTodo(transport: Transport, root: string, todo: Todo, announce: Announce): Promise<boolean> {
  if (!(await confirmAction(`确定删除待办「${todo.title}」？此操作不可撤销。`))) return false
  if ((await changeTodos(transport, (core) => core.remove_todo({ root, id: todo.id }), '删除待办失败：')) === null) return false
  announce(`「${todo.title}」已删除`)
  return true
}
