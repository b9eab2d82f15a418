// The AI's proposal for the record, editable in place before the user saves from
// the editor.
import { useLayoutEffect, useRef, useState } from 'react'
import { ChevronUp, Sparkles, Undo2, X } from 'lucide-react'
import { Button } from '@/components/ui/button'
import { Input, Textarea } from '@/components/ui/input'
import { charLimited } from '@/lib/charLimit'
import { handFocus } from '@/lib/focusRule'
import { useTransport } from '@/lib/ipc'
import { useDraft, useDraftStoreApi } from '@/stores/draftStore'
import { restoreOriginal } from './actions/restoreOriginal'
import { typeDraft } from './actions/typeDraft'

const TAG_MAX = 30

export function OrganizeResultPanel() {
  const transport = useTransport()
  const store = useDraftStoreApi()
  const s = useDraft()
  const [tag, setTag] = useState('')
  const titleRef = useRef<HTMLInputElement>(null)
  // It takes the place of 一键整理: the focus, if it fell with that button, comes to its title.
  useLayoutEffect(() => handFocus(titleRef.current), [])
  const result = s.organizeResult
  if (!result) return null
  const suggested = result.suggestedGoal != null && (result.goal == null || result.goal === '')

  const addTag = () => {
    const t = tag.trim()
    if (t !== '' && !s.topics.includes(t)) s.setTopics([...s.topics, t])
    setTag('')
  }

  return (
    <div data-testid="organize-result" data-focus-return="" className="flex flex-col gap-2 rounded-md border border-accent/40 bg-accent/5 p-3 text-xs">
      <div className="flex items-center gap-1.5 font-medium text-accent dark:text-[color-mix(in_oklab,var(--accent),white_45%)]">
        <Sparkles className="size-3.5" />
        AI 整理结果（可编辑）
        <div className="flex-1" />
        <Button variant="ghost" size="xs" title="撤销一键整理，换回整理前的文字" onClick={() => restoreOriginal(transport, store)}>
          <Undo2 />
          恢复原文
        </Button>
        <Button
          variant="ghost"
          size="icon-xs"
          title="收起（保留整理结果）"
          aria-label="收起（保留整理结果）"
          onClick={s.dismissOrganize}
        >
          <ChevronUp />
        </Button>
      </div>
      <label className="flex flex-col gap-1 text-muted-foreground">
        标题
        <Input ref={titleRef} value={s.title} onChange={(e) => s.setTitle(e.target.value)} className="text-foreground" />
      </label>
      <label className="flex flex-col gap-1 text-muted-foreground">
        内容
        <Textarea
          rows={5}
          value={s.draft}
          onChange={(e) => typeDraft(transport, store, null, e.target.value)}
          className="resize-none font-sans text-foreground"
        />
      </label>
      <label className="flex flex-col gap-1 text-muted-foreground">
        <span>
          关联目标
          {suggested && <span className="text-accent dark:text-[color-mix(in_oklab,var(--accent),white_45%)]">（AI 建议）</span>}
        </span>
        <Input
          value={s.goal ?? ''}
          placeholder="可留空"
          onChange={(e) => s.setGoal(e.target.value === '' ? null : e.target.value)}
          className="text-foreground"
        />
      </label>
      <div className="flex flex-col gap-1 text-muted-foreground">
        主题标签
        <div className="flex flex-wrap items-center gap-1">
          {s.topics.map((t, i) => (
            <span key={`${t}-${i}`} className="inline-flex items-center gap-0.5 rounded-full border bg-background px-2 py-0.5 text-foreground">
              {t}
              <button
                type="button"
                title="移除"
                aria-label={`移除 ${t}`}
                className="rounded-full text-muted-foreground hover:text-foreground"
                onClick={() => s.setTopics(s.topics.filter((_, j) => j !== i))}
              >
                <X className="size-3" />
              </button>
            </span>
          ))}
          <Input
            value={tag}
            placeholder="加标签（≤30 字）…"
            className="h-6 w-40 text-xs text-foreground"
            {...charLimited(TAG_MAX, setTag)}
            onKeyDown={(e) => {
              if (e.key !== 'Enter') return
              e.preventDefault()
              addTag()
            }}
          />
        </div>
      </div>
    </div>
  )
}
