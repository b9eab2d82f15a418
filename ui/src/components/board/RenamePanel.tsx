// The rename panel of a goal or a topic: a field that starts with the current
// name, save/cancel, and for topics the AI name candidates. Hosts key it by the
// current name, so a new name starts it afresh (field, candidates, message).
import { useState } from 'react'
import { Check, Loader2, Sparkles } from 'lucide-react'
import { Button } from '@/components/ui/button'
import { failureNote, PanelMessage, type PanelNote } from '@/components/ui/panel-message'
import { NameField } from './NewNameForm'

export type NameCandidate = { name: string; reason: string }

export type RenamePanelProps = {
  title: string
  placeholder: string
  currentName: string
  onRename: (oldName: string, newName: string) => Promise<void>
  onClose: () => void
  /** Topics only: asks the AI for name candidates; absent when AI recommend is off. */
  onSuggest?: () => Promise<NameCandidate[]>
}

export const EMPTY_NAME = '新名称不能为空。'
export const NO_CANDIDATES = 'AI 未找到更贴切的名称候选。'

export function RenamePanel({ title, placeholder, currentName, onRename, onClose, onSuggest }: RenamePanelProps) {
  const [text, setText] = useState(currentName)
  const [message, setMessage] = useState<PanelNote | null>(null)
  const [saving, setSaving] = useState(false)
  const [asking, setAsking] = useState(false)
  const [candidates, setCandidates] = useState<NameCandidate[]>([])

  const save = async () => {
    const next = text.trim()
    if (!next) {
      setMessage(EMPTY_NAME)
      return
    }
    if (next === currentName) {
      onClose()
      return
    }
    setSaving(true)
    try {
      await onRename(currentName, next)
      onClose()
    } catch (e) {
      setMessage(failureNote(e))
    } finally {
      setSaving(false)
    }
  }

  const ask = async () => {
    if (!onSuggest) return
    setAsking(true)
    setMessage(null)
    try {
      const list = await onSuggest()
      setCandidates(list)
      if (list.length === 0) setMessage(NO_CANDIDATES)
    } catch (e) {
      setMessage(failureNote(e))
    } finally {
      setAsking(false)
    }
  }

  return (
    <div data-no-drag data-focus-return="" className="mb-2 rounded-md border bg-muted/40 p-2 text-sm">
      <div className="mb-1.5 flex items-center gap-2">
        <span className="font-medium">{title}</span>
        {onSuggest && (
          <Button variant="ghost" size="xs" className="ml-auto" disabled={asking} onClick={() => void ask()}>
            {asking ? <Loader2 className="animate-spin" /> : <Sparkles />}
            AI 重新生成名称
          </Button>
        )}
      </div>
      {message && <PanelMessage note={message} className="mb-1.5" />}
      <NameField maxChars={30} placeholder={placeholder} value={text} onChange={setText} onEnter={save} onEscape={onClose} />
      {candidates.length > 0 && (
        <div className="mt-1.5">
          <div className="mb-1 text-xs text-muted-foreground">AI 候选（点采用填入）：</div>
          <div className="flex flex-wrap gap-1">
            {candidates.map((c, i) => (
              <Button key={i} variant="outline" size="xs" title={c.reason} onClick={() => setText(c.name)}>
                <Check />
                {c.name}
                {c.reason && <span className="max-w-40 truncate text-muted-foreground">{c.reason}</span>}
              </Button>
            ))}
          </div>
        </div>
      )}
      <div className="mt-2 flex justify-end gap-1.5">
        <Button variant="ghost" size="sm" disabled={saving} onClick={onClose}>
          取消
        </Button>
        <Button size="sm" disabled={saving || text.trim() === ''} onClick={() => void save()}>
          {saving && <Loader2 className="animate-spin" />}
          保存
        </Button>
      </div>
    </div>
  )
}
