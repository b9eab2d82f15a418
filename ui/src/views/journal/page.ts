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
    set_draft: ({ root, text }) => {
      useDraftStore.getState().dismissOrganize()
      typeDraft(useDraftStore, root, text('draft') ?? '')
    },
    dismiss_organize: () => useDraftStore.getState().dismissOrganize(),
    organize: ({ root, log }) => {
      if (!root) {
        log('warn', 'organize-no-workspace', 'ignored')
        return
      }
      // Not waited for: the bridge goes on with the next instruction.
      void organizeRecord(useDraftStore, root)
    },
  },
}
