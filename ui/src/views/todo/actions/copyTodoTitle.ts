import { notify } from '@/lib/notify'

/** Puts a todo's title on the clipboard. */
export async function copyTodoTitle(title: string) {
  try {
    await navigator.clipboard.writeText(title)
    notify.success('已复制', { duration: 1200, hideCopy: true })
  } catch {
    notify.error('复制失败')
  }
}
