import type { Transport } from '@/lib/ipc'
import { confirmAction } from '@/stores/confirmStore'
import { orderedTodos, useTodoStore } from '@/stores/todoStore'
import type { Announce } from './announce'
import { changeTodos } from './todoList'

/** Removes every finished todo after asking. */
export async function clearCompletedTodos(transport: Transport, root: string, announce: Announce): Promise<boolean> {
  const n = orderedTodos(useTodoStore.getState().todos).done.length
  if (!(await confirmAction(`清空 ${n} 条已完成待办？此操作不可撤销。`))) return false
  if ((await changeTodos(transport, (core) => core.clear_completed_todos({ root }), '清空待办失败：')) === null) return false
  announce(`已清空 ${n} 条已完成待办`)
  return true
}
