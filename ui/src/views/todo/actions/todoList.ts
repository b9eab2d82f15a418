// The todo list's reads and changes, shared by the todo actions. Every change runs
// as a mutation: a failure is shown as a toast by the change itself, and the caller
// gets whether it went through.
import { commandsOf, type Commands, type Todo } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { notify } from '@/lib/notify'
import { runMutation } from '@/stores/mutation'
import { useTodoStore } from '@/stores/todoStore'

/** Reads the workspace's todo list into the store; a failure is shown and the list kept. */
export async function loadTodos(transport: Transport, root: string): Promise<void> {
  const mine = useTodoStore.getState().loadGeneration + 1
  useTodoStore.setState({ loadGeneration: mine, isLoading: true })
  const current = () => useTodoStore.getState().loadGeneration === mine
  try {
    const todos = await commandsOf(transport).list_todos({ root })
    if (current()) useTodoStore.setState({ todos, isLoading: false })
  } catch (e) {
    if (!current()) return
    useTodoStore.setState({ isLoading: false })
    notify.failure('加载待办失败', e, { separator: '：' })
  }
}

/**
 * Runs a change whose answer is the whole list; stores the answer unless the list
 * was loaded or reset meanwhile, and answers it (null when the change failed). The
 * failure toast reads "{errorPrefix}{error}"; `onFailure` runs when the list is still
 * the one the change began on.
 */
export async function changeTodos(
  transport: Transport,
  call: (core: Commands) => Promise<Todo[]>,
  errorPrefix: string,
  onFailure?: () => void,
): Promise<Todo[] | null> {
  const since = useTodoStore.getState().loadGeneration
  const current = () => useTodoStore.getState().loadGeneration === since
  const outcome = await runMutation(transport, () => call(commandsOf(transport)), { errorPrefix, bump: false })
  if (!outcome.ok) {
    if (current()) onFailure?.()
    return null
  }
  if (current()) useTodoStore.setState({ todos: outcome.value })
  return outcome.value
}
