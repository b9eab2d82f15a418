import { commandsOf, type OrganizeResult } from '@/lib/commands'
import type { Transport } from '@/lib/ipc'
import { deriveTitle } from '@/lib/deriveTitle'
import { notify } from '@/lib/notify'
import type { DraftStore, OrganizeOriginal } from '@/stores/draftStore'
import { touchDraft } from './draftWrites'

/**
 * 一键整理: the AI's title, text, goal and topics replace the editor's, which stay
 * recoverable (恢复原文) until the record is saved. When the AI is unavailable the
 * title is derived from the text and the user is warned.
 */
export async function organizeRecord(transport: Transport, store: DraftStore, root: string) {
  const s = store.getState()
  const text = s.draft.trim()
  if (text === '') {
    notify.error('请先输入记录内容再整理。')
    return
  }
  const { recordEpoch, workspaceEpoch } = s
  const stale = () => recordEpoch !== store.getState().recordEpoch || workspaceEpoch !== store.getState().workspaceEpoch
  store.setState({ organizing: true })
  // The text as typed stays recoverable until the record is saved.
  const original: OrganizeOriginal = s.organizeOriginal ?? { draft: s.draft, title: s.title, goal: s.goal, topics: s.topics }
  let r: OrganizeResult
  try {
    r = await commandsOf(transport).ai_organize({ root, draft: text, userRatings: s.ratings })
  } catch (e) {
    store.setState({ organizing: false })
    if (stale()) return
    if (store.getState().title.trim() === '') store.setState({ title: deriveTitle(store.getState().draft.trim()) })
    notify.withCause('warning', (cause) => `AI 整理不可用（${cause}），已用本地标题，可稍后重新整理。`, e)
    return
  }
  store.setState({ organizing: false })
  // A reply for a record the editor no longer shows must not overwrite it.
  if (stale()) return
  const now = store.getState()
  // Text typed while the call ran (the editor locks its fields, other callers may not) is
  // not lost: it is what 恢复原文 brings back.
  const typedMeanwhile = now.draft !== s.draft || now.title !== s.title || now.goal !== s.goal || now.topics !== s.topics
  const kept =
    typedMeanwhile && s.organizeOriginal === null ? { draft: now.draft, title: now.title, goal: now.goal, topics: now.topics } : original
  store.setState({
    organizeResult: r,
    organizeOriginal: kept,
    title: r.title ? r.title : now.title,
    draft: r.content ? r.content : now.draft,
    goal: r.goal ?? r.suggestedGoal ?? now.goal,
    topics: Array.isArray(r.topics) ? r.topics : now.topics,
  })
  touchDraft(transport, store)
}
