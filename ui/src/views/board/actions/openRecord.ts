import { useNavStore } from '@/stores/navStore'

/** Opens a record in the journal's editor. */
export function openRecord(filename: string) {
  const nav = useNavStore.getState()
  nav.setPageParam('editFilename', filename)
  nav.setPage('record')
}
