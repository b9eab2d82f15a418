import { lazy } from 'react'
import { Share2 } from 'lucide-react'
import type { PageEntry } from '@/views/pageEntry'
import { prefetchGraph } from './graphPrefetch'

export const page: PageEntry = {
  id: 'graph',
  label: '图谱',
  icon: Share2,
  component: lazy(() => {
    prefetchGraph()
    return import('./GraphPage')
  }),
}
