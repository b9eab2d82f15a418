import { lazy } from 'react'
import { Target } from 'lucide-react'
import type { PageEntry } from '@/views/pageEntry'

export const page: PageEntry = {
  id: 'goal',
  label: '目标',
  icon: Target,
  component: lazy(() => import('./GoalsPage')),
}
