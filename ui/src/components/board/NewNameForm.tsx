// The "new goal" / "new topic" control at the bottom of a board's left column: the
// board page's main action. Closed, the form gives the focus back to its button.
import { useState, type ChangeEvent } from 'react'
import { Plus } from 'lucide-react'
import { Button } from '@/components/ui/button'
import { Input } from '@/components/ui/input'
import { charLimited } from '@/lib/charLimit'

export function NewNameForm({
  label,
  placeholder,
  maxChars,
  creating,
  onCreate,
}: {
  label: string
  placeholder: string
  /** At most this many characters (code points). */
  maxChars?: number
  creating: boolean
  onCreate: (name: string) => Promise<void>
}) {
  const [open, setOpen] = useState(false)
  const [text, setText] = useState('')
  const close = () => {
    setOpen(false)
    setText('')
  }
  const create = async () => {
    const name = text.trim()
    if (!name || creating) return
    // Failures are reported by the page; the form closes either way.
    await onCreate(name).catch(() => {})
    close()
  }

  if (!open) {
    return (
      <Button
        variant="ghost"
        size="sm"
        className="w-full justify-start"
        data-focus-key={`new-name:${label}`}
        data-main-action=""
        onClick={() => setOpen(true)}
      >
        <Plus />
        {label}
      </Button>
    )
  }
  return (
    <div className="flex flex-col gap-1.5" data-no-drag data-focus-return="">
      <NameField maxChars={maxChars} placeholder={placeholder} value={text} onChange={setText} onEnter={create} onEscape={close} />
      <div className="flex justify-end gap-1.5">
        <Button variant="ghost" size="xs" onClick={close}>
          取消
        </Button>
        <Button size="xs" disabled={creating || text.trim() === ''} onClick={() => void create()}>
          创建
        </Button>
      </div>
    </div>
  )
}

/** A focused name field: Enter and Escape act (the keys' defaults are prevented). */
export function NameField({
  value,
  onChange,
  onEnter,
  onEscape,
  maxChars,
  placeholder,
}: {
  value: string
  onChange: (text: string) => void
  onEnter: () => void | Promise<void>
  onEscape: () => void
  /** At most this many characters (code points). */
  maxChars?: number
  placeholder: string
}) {
  return (
    <Input
      autoFocus
      // A long hint stays whole in a narrow column.
      className="placeholder:text-xs"
      placeholder={placeholder}
      value={value}
      {...(maxChars === undefined ? { onChange: (e: ChangeEvent<HTMLInputElement>) => onChange(e.target.value) } : charLimited(maxChars, onChange))}
      onKeyDown={(e) => {
        if (e.key === 'Enter') {
          e.preventDefault()
          void onEnter()
        } else if (e.key === 'Escape') {
          e.preventDefault()
          onEscape()
        }
      }}
    />
  )
}
