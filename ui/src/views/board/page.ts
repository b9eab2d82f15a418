import { LayoutDashboard } from 'lucide-react'
import { lazyPage, type PageEntry } from '@/views/pageEntry'

export const page: PageEntry = {
  id: 'board',
  label: '看板',
  icon: LayoutDashboard,
  ...lazyPage(() => import('./TopicBoardPage')),
}
