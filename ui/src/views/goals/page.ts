import { Target } from 'lucide-react'
import { lazyPage, type PageEntry } from '@/views/pageEntry'

export const page: PageEntry = {
  id: 'goal',
  label: '目标',
  icon: Target,
  ...lazyPage(() => import('./GoalsPage')),
}
