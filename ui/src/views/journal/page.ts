import { NotebookPen } from 'lucide-react'
import { registerBridgeInstructions } from '@/lib/bridgeInstructions'
import { useDraftStore } from '@/stores/draftStore'
import { lazyPage, type PageEntry } from '@/views/pageEntry'
import { sendFirstReads } from './firstReads'

export const page: PageEntry = {
  id: 'record',
  label: '日志',
  icon: NotebookPen,
  ...lazyPage(() => import('./JournalPage')),
  readAhead: sendFirstReads,
}

registerBridgeInstructions({
  set_draft: ({ root, text }) => {
    const store = useDraftStore.getState()
    store.dismissOrganize()
    store.setDraft(root, text('draft') ?? '')
  },
  dismiss_organize: () => useDraftStore.getState().dismissOrganize(),
  organize: ({ root, log }) => {
    if (!root) {
      log('warn', 'organize-no-workspace', 'ignored')
      return
    }
    // Not waited for: the bridge goes on with the next instruction.
    void useDraftStore.getState().organize(root)
  },
})
