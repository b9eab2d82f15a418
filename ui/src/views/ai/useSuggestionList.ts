// A list of AI suggestions asked for on demand: replaced by each answer, a
// failure shown as "{prefix}{error}", entries removed by name. An answer for a
// workspace that was closed meanwhile changes and shows nothing.
import { useState } from 'react'
import { isLateReply } from '@/lib/ipc'
import { notify, prefixStep } from '@/lib/notify'

export function useSuggestionList<S extends { name: string }>(
  fetch: () => Promise<S[]>,
  texts: { errorPrefix: string; empty?: string },
) {
  const [list, setList] = useState<S[]>([])
  const [busy, setBusy] = useState(false)
  const ask = async () => {
    setBusy(true)
    try {
      const reply = await fetch()
      setList(reply)
      if (reply.length === 0 && texts.empty) notify.message(texts.empty)
    } catch (e) {
      if (isLateReply(e)) return
      const { step, separator } = prefixStep(texts.errorPrefix)
      notify.failure(step, e, { separator })
    } finally {
      setBusy(false)
    }
  }
  const drop = (name: string) => setList((l) => l.filter((s) => s.name !== name))
  return { list, busy, ask, drop }
}
