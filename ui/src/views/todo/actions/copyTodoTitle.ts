import { copyAndSay } from '@/lib/notify'

/** Puts a todo's title on the clipboard. */
export async function copyTodoTitle(title: string) {
  await copyAndSay(title, '已复制')
}
