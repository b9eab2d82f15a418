// AI-drafted work records for the selected topic: generate, edit, then save
// the filled drafts as records only when the user asks.
import { useRef, useState } from 'react'
import { Loader2, Plus, Sparkles, X } from 'lucide-react'
import { Button } from '@/components/ui/button'
import { DateInput } from '@/components/ui/date-input'
import { failureNote, PanelMessage, type PanelNote } from '@/components/ui/panel-message'
import { Input, Textarea } from '@/components/ui/input'
import { localDate } from '@/lib/dates'
import { handFocus } from '@/lib/focusRule'
import type { RecordDraft } from '@/lib/types'

export type Draft = RecordDraft & { key: string }


export function DraftPanel({
  topic,
  enabled,
  generate,
  save,
}: {
  topic: { nodeId: string; name: string; recordCount: number } | null
  enabled: boolean
  generate: (topicNodeId: string) => Promise<RecordDraft[]>
  save: (topicName: string, drafts: RecordDraft[]) => Promise<void>
}) {
  const [open, setOpen] = useState(false)
  const [drafts, setDrafts] = useState<Draft[]>([])
  const [generating, setGenerating] = useState(false)
  const [saving, setSaving] = useState(false)
  const [message, setMessage] = useState<PanelNote | null>(null)
  // Keys are unique for the panel's life (a new batch of drafts never reuses one).
  const lastKey = useRef(0)
  const nextKey = () => `draft-${++lastKey.current}`
  // Closed (saved or cancelled), the drafts hand the focus back to the button that asked for them.
  const generateRef = useRef<HTMLButtonElement>(null)
  const close = () => {
    handFocus(generateRef.current)
    setOpen(false)
    setDrafts([])
  }

  if (!enabled || !topic) return null
  const today = localDate()

  const run = async () => {
    setGenerating(true)
    setMessage(null)
    try {
      const reply = await generate(topic.nodeId)
      setDrafts(reply.map((s) => ({ ...s, date: s.date ?? today, key: nextKey() })))
      setOpen(true)
      if (reply.length === 0) setMessage('AI 未找到可推荐的工作项（该主题记录可能已较完整）。')
    } catch (e) {
      setMessage(failureNote(e))
    } finally {
      setGenerating(false)
    }
  }

  const edit = (key: string, patch: Partial<RecordDraft>) =>
    setDrafts((list) => list.map((d) => (d.key === key ? { ...d, ...patch } : d)))

  const saveAll = async () => {
    const kept = drafts.filter((d) => d.title.trim() !== '' && d.content.trim() !== '')
    if (kept.length === 0) {
      setMessage('请至少填写一条草稿的标题和内容。')
      return
    }
    setSaving(true)
    try {
      await save(
        topic.name,
        kept.map(({ key: _key, ...d }) => d),
      )
      close()
    } catch (e) {
      setMessage(failureNote(e))
    } finally {
      setSaving(false)
    }
  }

  const hasRecords = topic.recordCount > 0
  return (
    <div data-no-drag className="mb-3 flex flex-col gap-1.5 text-sm" data-draft-panel>
      <div className="flex items-center gap-2">
        <Button
          ref={generateRef}
          variant="outline"
          size="sm"
          disabled={!hasRecords}
          busy={generating}
          title={hasRecords ? 'AI 基于本主题已有记录推荐尚未记录的工作项' : '该主题尚无记录，无法推荐'}
          onClick={() => void run()}
        >
          {generating ? <Loader2 className="animate-spin" /> : <Sparkles />}
          AI 生成工作记录
        </Button>
        {open && (
          <Button
            variant="ghost"
            size="sm"
            onClick={() =>
              setDrafts((l) => [...l, { title: '', content: '', rationale: '', date: today, confidence: 0, key: nextKey() }])
            }
          >
            <Plus />
            添加空草稿
          </Button>
        )}
      </div>
      {message && <PanelMessage note={message} />}
      {open && drafts.length > 0 && (
        <>
          <div data-zone-scroll className="flex max-h-96 flex-col gap-2 overflow-y-auto">
            {drafts.map((d, i) => (
              <div key={d.key} data-draft={d.key} className="flex flex-col gap-1.5 rounded-md border bg-muted/30 p-2">
                <div className="flex items-center gap-2 text-xs text-muted-foreground">
                  <span className="font-medium text-foreground">草稿 {i + 1}</span>
                  {typeof d.confidence === 'number' && d.confidence > 0 && (
                    <span>确信度 {Math.round(d.confidence * 100)}%</span>
                  )}
                  <button
                    type="button"
                    aria-label="删除此草稿"
                    title="删除此草稿"
                    className="ml-auto hover:text-foreground"
                    onClick={() => setDrafts((l) => l.filter((x) => x.key !== d.key))}
                  >
                    <X className="size-3.5" />
                  </button>
                </div>
                <Input
                  placeholder="工作项标题（≤20 字，可读短句）"
                  value={d.title}
                  onChange={(e) => edit(d.key, { title: e.target.value })}
                />
                <Textarea
                  rows={2}
                  className="font-sans"
                  placeholder="客观描述要做什么工作（≤100 字）"
                  value={d.content}
                  onChange={(e) => edit(d.key, { content: e.target.value })}
                />
                <DateInput aria-label="日期" className="w-40" value={d.date ?? today} onChange={(v) => edit(d.key, { date: v })} />
                {d.rationale && (
                  <div className="truncate text-xs text-muted-foreground" title={d.rationale}>
                    依据：{d.rationale}
                  </div>
                )}
              </div>
            ))}
          </div>
          <div className="flex justify-end gap-1.5">
            <Button
              variant="ghost"
              size="sm"
              disabled={saving}
              onClick={() => {
                close()
                setMessage(null)
              }}
            >
              取消
            </Button>
            <Button size="sm" busy={saving} onClick={() => void saveAll()}>
              {saving && <Loader2 className="animate-spin" />}
              全部保存为记录
            </Button>
          </div>
        </>
      )}
    </div>
  )
}
