import type { Transport } from '@/lib/ipc'
import { changeTodos } from './todoList'

/** Adds a todo (its title and content trimmed, a blank content left out); resolves whether it was added. */
export async function addTodo(transport: Transport, root: string, title: string, content?: string): Promise<boolean> {
  const t = title.trim()
  if (!t) return false
  const c = content?.trim()
  const added = await changeTodos(transport, (core) => core.add_todo({ root, title: t, content: c ? c : undefined }), '添加待办失败：')
  return added !== null
}
