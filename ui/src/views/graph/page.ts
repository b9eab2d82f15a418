import { lazy } from 'react'
import { Share2 } from 'lucide-react'
import type { PageEntry } from '@/views/pageEntry'

export const page: PageEntry = {
  id: 'graph',
  label: '图谱',
  icon: Share2,
  component: lazy(() => import('./GraphPage')),
}
