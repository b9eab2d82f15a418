import { Share2 } from 'lucide-react'
import { commandsOf } from '@/lib/commands'
import { lazyPage, type PageEntry } from '@/views/pageEntry'

export const page: PageEntry = {
  id: 'graph',
  label: '图谱',
  icon: Share2,
  ...lazyPage(() => import('./GraphPage')),
  // The page's reads, sent on the click: the core reads the graph while the page is laid out.
  readAhead: (transport, root) => {
    const commands = commandsOf(transport)
    void commands.get_graph({ root })
    void commands.get_goal_board({ root })
    void commands.read_ai_behavior({ path: root })
  },
}
