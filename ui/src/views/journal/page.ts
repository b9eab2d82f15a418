import { NotebookPen } from 'lucide-react'
import { useDraftStore } from '@/stores/draftStore'
import { lazyPage, type PageEntry } from '@/views/pageEntry'
import { organizeRecord } from './actions/organizeRecord'
import { typeDraft } from './actions/typeDraft'
import { sendFirstReads } from './firstReads'

export const page: PageEntry = {
  id: 'record',
  label: '日志',
  icon: NotebookPen,
  ...lazyPage(() => import('./JournalPage')),
  readAhead: sendFirstReads,
  bridge: {
    set_draft: ({ transport, root, text }) => {
      useDraftStore.getState().dismissOrganize()
      typeDraft(transport, useDraftStore, root, text('draft') ?? '')
    },
    dismiss_organize: () => useDraftStore.getState().dismissOrganize(),
    organize: ({ transport, root, log }) => {
      if (!root) {
        log('warn', 'organize-no-workspace', 'ignored')
        return
      }
      // Not waited for: the bridge goes on with the next instruction.
      void organizeRecord(transport, useDraftStore, root)
    },
  },
}
