// Small pieces shared by the todo page and focus mode.
import { useCallback, useEffect, useRef, useState } from 'react'
import type { Todo } from '@/lib/commands'
import { localDate, localTime } from '@/lib/dates'

/** `createdAt` as local "YYYY-MM-DD HH:MM"; "--" when it does not parse. */
export function formatTodoTime(value: string | null | undefined): string {
  if (!value) return '--'
  const d = new Date(value)
  if (Number.isNaN(d.getTime())) return '--'
  return `${localDate(d)} ${localTime(d)}`
}

/**
 * What an edit of `todo` sends, or null when nothing changed. The content is sent
 * only when the todo had content or the content field is open; a null content
 * counts as empty. Returns undefined when the title is blank (the caller flashes).
 */
export function editPatch(
  todo: Todo,
  title: string,
  content: string,
  contentOpen: boolean,
): { title: string; content?: string } | null | undefined {
  const t = title.trim()
  if (!t) return undefined
  const sendContent = (todo.content != null && todo.content !== '') || contentOpen
  const c = content.trim()
  const titleChanged = t !== todo.title
  const contentChanged = sendContent && c !== (todo.content ?? '')
  if (!titleChanged && !contentChanged) return null
  return sendContent ? { title: t, content: c } : { title: t }
}

/** A polite live region's text: each announcement replaces the last and is cleared after 3 s. */
export function useAnnouncer(): [string, (text: string) => void] {
  const [text, setText] = useState('')
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined)
  useEffect(() => () => clearTimeout(timer.current), [])
  const announce = useCallback((next: string) => {
    clearTimeout(timer.current)
    setText(next)
    timer.current = setTimeout(() => setText(''), 3000)
  }, [])
  return [text, announce]
}

/** The title field's red pulse after an empty add or save: 1.5 s, restarted by a new attempt. */
export function useInvalidFlash(): [boolean, () => void] {
  const [on, setOn] = useState(false)
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined)
  useEffect(() => () => clearTimeout(timer.current), [])
  const flash = useCallback(() => {
    clearTimeout(timer.current)
    setOn(true)
    timer.current = setTimeout(() => setOn(false), 1500)
  }, [])
  return [on, flash]
}

export const isSubmitKey = (e: { key: string; ctrlKey: boolean; metaKey: boolean }) =>
  e.key === 'Enter' && (e.ctrlKey || e.metaKey)

export const INVALID_RING = 'animate-pulse ring-2 ring-destructive border-destructive'

/** Said when a saved todo is not in the answered list: another window removed it. */
export const todoGoneText = (title: string) => `待办「${title}」已不存在（可能已在别处删除），未保存`
