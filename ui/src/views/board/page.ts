import { lazy } from 'react'
import { LayoutDashboard } from 'lucide-react'
import type { PageEntry } from '@/views/pageEntry'

const load = () => import('./TopicBoardPage')

export const page: PageEntry = {
  id: 'board',
  label: '看板',
  icon: LayoutDashboard,
  component: lazy(load),
  prefetch: load,
}
