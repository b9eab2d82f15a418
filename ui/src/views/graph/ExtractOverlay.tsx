// The extraction overlay: a pasted text goes to the AI, which adds topics and
// unconfirmed relations to the graph.
import { useState } from 'react'
import { Loader2 } from 'lucide-react'
import { useCommands } from '@/lib/commands'
import { runMutation } from '@/stores/mutation'
import { notify } from '@/lib/notify'
import type { Graph } from '@/lib/types'
import { useTransport } from '@/lib/ipc'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { Button } from '@/components/ui/button'
import { Textarea } from '@/components/ui/textarea'
import { extractionToast } from './graphModel'

type Props = { onClose: () => void; onExtracted: (graph: Graph) => void }

export function ExtractOverlay({ onClose, onExtracted }: Props) {
  const transport = useTransport()
  const commands = useCommands()
  const root = useWorkspaceStore((s) => s.root)
  const [text, setText] = useState('')
  const [extracting, setExtracting] = useState(false)
  const trimmed = text.trim()

  const run = async () => {
    if (root === null || trimmed === '') return
    setExtracting(true)
    const outcome = await runMutation(transport, () => commands.extract_text_to_graph({ root, text: trimmed }), { errorPrefix: '抽取失败: ' })
    setExtracting(false)
    if (!outcome.ok) return
    setText('')
    onExtracted(outcome.value.graph)
    notify.success(extractionToast(outcome.value))
  }

  return (
    // The focus goes into the text at once, and back to what opened the overlay once it closes.
    <div role="dialog" aria-label="从文本抽取" data-focus-return="" className="absolute top-2 right-2 z-10 flex w-80 flex-col gap-2 rounded-lg border border-border bg-popover p-3 text-popover-foreground shadow-lg">
      <Textarea
        value={text}
        onChange={(e) => setText(e.target.value)}
        rows={6}
        autoFocus
        placeholder="粘贴一段工作文本，AI 将抽取其中的实体（→ 主题节点）与关系（→ 待确认关联）…"
        className="text-xs"
      />
      <div className="flex justify-end gap-2">
        <Button variant="outline" size="sm" onClick={onClose}>
          取消
        </Button>
        {/* Busy while it runs, not disabled: the focus stays on it. */}
        <Button size="sm" disabled={trimmed === ''} busy={extracting} onClick={run}>
          {extracting && <Loader2 className="animate-spin" />}
          抽取
        </Button>
      </div>
    </div>
  )
}
