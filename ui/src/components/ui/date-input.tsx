// A date field that shows and takes dates as "YYYY-MM-DD", the form every page
// uses, whatever the system's locale (the browser's own date field follows the
// locale: 12/15/2026 beside 2026-12-15 elsewhere). A calendar button beside it opens
// the browser's date picker.
import { useRef, useState, type ComponentProps } from 'react'
import { CalendarDays } from 'lucide-react'
import { cn } from '@/lib/cn'
import { Input } from './input'

/** Whether `text` is a real calendar date written "YYYY-MM-DD". */
export function isDateText(text: string): boolean {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text)
  if (!m) return false
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])]
  if (mo < 1 || mo > 12 || d < 1) return false
  // Day 0 of the next month is the last day of this one (years below 100 set explicitly).
  const last = new Date(2000, mo, 0)
  last.setFullYear(y, mo, 0)
  return d <= last.getDate()
}

type Props = Omit<ComponentProps<'input'>, 'type' | 'value' | 'onChange'> & {
  value: string
  /** Called with each complete, real date typed or picked; with '' when the field is emptied and `clearable`. */
  onChange: (date: string) => void
  clearable?: boolean
}

export function DateInput({ value, onChange, clearable, className, onBlur, onKeyDown, disabled, ...props }: Props) {
  const [text, setText] = useState(value)
  // The value from outside wins whenever it changes (a date picked, today, a reset).
  const [shown, setShown] = useState(value)
  if (shown !== value) {
    setShown(value)
    setText(value)
  }
  const picker = useRef<HTMLInputElement>(null)

  const settle = () => {
    if (text === value) return
    if (isDateText(text)) onChange(text)
    else if (text.trim() === '' && clearable) onChange('')
    else setText(value)
  }

  const openPicker = () => {
    const el = picker.current
    if (!el) return
    try {
      el.showPicker()
    } catch {
      el.focus()
    }
  }

  return (
    <span className="relative inline-flex w-fit shrink-0 items-center">
      <Input
        {...props}
        type="text"
        inputMode="numeric"
        placeholder="YYYY-MM-DD"
        maxLength={10}
        disabled={disabled}
        value={text}
        onChange={(e) => {
          const next = e.target.value
          setText(next)
          if (isDateText(next) && next !== value) onChange(next)
        }}
        onBlur={(e) => {
          settle()
          onBlur?.(e)
        }}
        onKeyDown={(e) => {
          if (e.key === 'Enter') settle()
          if (e.key === 'Escape' && text !== value) {
            e.stopPropagation()
            setText(value)
          }
          onKeyDown?.(e)
        }}
        className={cn('tabular-nums', className, 'pr-6')}
      />
      <button
        type="button"
        tabIndex={-1}
        title="选择日期"
        aria-label="选择日期"
        disabled={disabled}
        onClick={openPicker}
        className="absolute right-1 rounded p-0.5 text-muted-foreground hover:bg-muted hover:text-foreground disabled:opacity-50 [&_svg]:size-3.5"
      >
        <CalendarDays />
      </button>
      {/* The browser's picker, opened by the button; its field is never shown. */}
      <input
        ref={picker}
        type="date"
        tabIndex={-1}
        aria-hidden
        value={isDateText(value) ? value : ''}
        onChange={(e) => {
          if (isDateText(e.target.value)) onChange(e.target.value)
        }}
        className="pointer-events-none absolute right-0 bottom-0 size-px opacity-0"
      />
    </span>
  )
}
