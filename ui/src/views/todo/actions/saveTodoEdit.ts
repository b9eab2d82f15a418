import type { Todo } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { notify } from '@/lib/notify'
import { editPatch, todoGoneText } from '@/views/todo/todoText'
import type { Announce } from './announce'
import { changeTodos } from './todoList'

/**
 * What became of an edit: 'refused' (blank title: nothing sent, the form flashes),
 * 'unchanged' (nothing to send), 'saved' (announced), 'gone' (another window removed
 * the todo: said as a warning, nothing saved) or 'failed' (the core refused: its
 * toast was shown and the fields stay as typed).
 */
export type EditOutcome = 'refused' | 'unchanged' | 'saved' | 'gone' | 'failed'

/** Saves the fields of a todo's editor (a row's or focus mode's). */
export async function saveTodoEdit(
  transport: Transport,
  root: string,
  todo: Todo,
  fields: { title: string; content: string; contentOpen: boolean },
  announce: Announce,
): Promise<EditOutcome> {
  const patch = editPatch(todo, fields.title, fields.content, fields.contentOpen)
  if (patch === undefined) return 'refused'
  if (patch === null) return 'unchanged'
  const todos = await changeTodos(transport, (core) => core.update_todo({ root, id: todo.id, patch }), '保存待办失败：')
  if (todos === null) return 'failed'
  // The core answers the unchanged list for an id it does not know.
  if (!todos.some((t) => t.id === todo.id)) {
    notify.warning(todoGoneText(todo.title))
    return 'gone'
  }
  announce(`「${patch.title}」已保存`)
  return 'saved'
}
