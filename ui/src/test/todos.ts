// A todo as the core answers it, for the todo page's tests.
import type { Todo } from '@/lib/commands'

export const todo = (over: Partial<Todo>): Todo => ({
  id: 'a',
  title: '买菜',
  done: false,
  createdAt: '2026-12-01T08:05:00Z',
  updatedAt: '2026-12-01T08:05:00Z',
  completedAt: null,
  order: 0,
  content: null,
  ...over,
})
