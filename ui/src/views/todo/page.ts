import { lazy } from 'react'
import { ListTodo } from 'lucide-react'
import type { PageEntry } from '@/views/pageEntry'

export const page: PageEntry = {
  id: 'todo',
  label: '待办',
  icon: ListTodo,
  component: lazy(() => import('./TodoPage')),
}
