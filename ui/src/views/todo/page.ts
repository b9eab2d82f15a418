import { ListTodo } from 'lucide-react'
import { lazyPage, type PageEntry } from '@/views/pageEntry'

export const page: PageEntry = {
  id: 'todo',
  label: '待办',
  icon: ListTodo,
  ...lazyPage(() => import('./TodoPage')),
}
