import type { Todo } from '@/lib/commands'
import { notify } from '@/lib/notify'
import { useTodoStore } from '@/stores/todoStore'
import { editPatch, todoGoneText } from '@/views/todo/todoText'
import type { Announce } from './announce'

/**
 * What became of an edit: 'refused' (blank title: nothing sent, the form flashes),
 * 'unchanged' (nothing to send), 'saved' (announced), 'gone' (another window removed
 * the todo: said as a warning, nothing saved) or 'failed' (the core refused: its
 * toast was shown and the fields stay as typed).
 */
export type EditOutcome = 'refused' | 'unchanged' | 'saved' | 'gone' | 'failed'

/** Saves the fields of a todo's editor (a row's or focus mode's). */
export async function saveTodoEdit(
  root: string,
  todo: Todo,
  fields: { title: string; content: string; contentOpen: boolean },
  announce: Announce,
): Promise<EditOutcome> {
  const patch = editPatch(todo, fields.title, fields.content, fields.contentOpen)
  if (patch === undefined) return 'refused'
  if (patch === null) return 'unchanged'
  const result = await useTodoStore.getState().update(root, todo.id, patch)
  if (result === 'gone') notify.warning(todoGoneText(todo.title))
  else if (result === 'saved') announce(`「${patch.title}」已保存`)
  return result
}
