import { Share2 } from 'lucide-react'
import { useNavStore } from '@/stores/navStore'
import { lazyPage, type PageEntry } from '@/views/pageEntry'
import { prefetchGraph } from './graphPrefetch'

export const page: PageEntry = {
  id: 'graph',
  label: '图谱',
  icon: Share2,
  ...lazyPage(() => import('./GraphPage')),
}

// The graph is asked for the moment the page is chosen, before React renders it:
// the core reads the graph while the page is laid out (or its code still arrives).
useNavStore.subscribe((now, before) => {
  if (now.activePage === 'graph' && before.activePage !== 'graph') prefetchGraph()
})
