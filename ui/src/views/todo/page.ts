import { ListTodo } from 'lucide-react'
import { commandsOf } from '@/lib/commands'
import { lazyPage, type PageEntry } from '@/views/pageEntry'

export const page: PageEntry = {
  id: 'todo',
  label: '待办',
  icon: ListTodo,
  ...lazyPage(() => import('./TodoPage')),
  // The list goes out on the click, while the page is built; the page's load of the list takes its answer.
  readAhead: (transport, root) => {
    const commands = commandsOf(transport)
    void commands.list_todos({ root })
  },
}
