// The title and content fields of a todo form (the page's add form and focus
// mode), and the one way both add what they hold as a new todo.
import { useRef, useState } from 'react'
import { useTransport } from '@/lib/ipc'
import { addTodo as addTodoTo } from './actions/addTodo'
import { useInvalidFlash } from './todoText'

export function useTodoForm(initial: { title?: string; content?: string | null } = {}) {
  const transport = useTransport()
  const [title, setTitle] = useState(initial.title ?? '')
  const [content, setContent] = useState(initial.content ?? '')
  const [contentOpen, setContentOpen] = useState(Boolean(initial.content))
  const [busy, setBusy] = useState(false)
  const [invalid, flash] = useInvalidFlash()
  const titleRef = useRef<HTMLTextAreaElement>(null)

  // After the re-render that may enable the field again (it is disabled while adding).
  const focusTitleSoon = () => setTimeout(() => titleRef.current?.focus(), 0)

  /** Shows that the title is missing or wrong: the field flashes and takes the focus. */
  const refuse = () => {
    flash()
    titleRef.current?.focus()
  }

  const fill = (next: { title: string; content?: string | null }) => {
    setTitle(next.title)
    setContent(next.content ?? '')
    setContentOpen(Boolean(next.content))
  }

  /**
   * Adds the fields as a new todo: an empty title (or no workspace) is refused; once
   * added, it is announced and the fields are emptied. The title field has the focus
   * again afterwards; resolves whether the todo was added.
   */
  const addTodo = async (root: string | null, announce: (text: string) => void): Promise<boolean> => {
    const t = title.trim()
    if (!t || !root) {
      refuse()
      return false
    }
    const c = content.trim()
    setBusy(true)
    const added = await addTodoTo(transport, root, t, c || undefined)
    setBusy(false)
    if (added) {
      announce(`「${t}」已添加`)
      fill({ title: '' })
    }
    focusTitleSoon()
    return added
  }

  return { title, setTitle, content, setContent, contentOpen, setContentOpen, busy, invalid, refuse, titleRef, focusTitleSoon, fill, addTodo }
}
