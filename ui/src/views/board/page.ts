import { LayoutDashboard } from 'lucide-react'
import { commandsOf } from '@/lib/commands'
import { lazyPage, type PageEntry } from '@/views/pageEntry'

export const page: PageEntry = {
  id: 'board',
  label: '看板',
  icon: LayoutDashboard,
  ...lazyPage(() => import('./TopicBoardPage')),
  // The page's reads, sent on the click: the board's answer is the one it waits for.
  readAhead: (transport, root) => {
    const commands = commandsOf(transport)
    void commands.get_topic_board({ root })
    void commands.list_monthly_summaries({ root })
    void commands.read_ai_behavior({ path: root })
  },
}
