import { lazy } from 'react'
import { NotebookPen } from 'lucide-react'
import type { PageEntry } from '@/views/pageEntry'

export const page: PageEntry = {
  id: 'record',
  label: '日志',
  icon: NotebookPen,
  component: lazy(() => import('./JournalPage')),
  bridge: {
    // The draft editor is not part of the page yet; there is no draft to change.
    set_draft: () => {},
    dismiss_organize: () => {},
    organize: ({ root, log }) => {
      if (!root) log('warn', 'organize-no-workspace', 'ignored')
    },
  },
}
