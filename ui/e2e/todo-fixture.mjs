// A long todo list written straight into a workspace's todos.json, as the core
// stores it: `open` open todos (every seventh with a line of content, so the rows
// differ in height) and `done` finished ones. The workspace folder must exist.
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'

export function writeTodos(workspace, { open, done = 0 }) {
  const at = (i) => new Date(Date.UTC(2026, 0, 1, 8, 0) + i * 60_000).toISOString().replace('.000Z', 'Z')
  const todo = (i, isDone) => ({
    id: `${isDone ? 'done' : 'open'}-${i}`,
    title: `${isDone ? '已办' : '待办'} ${i}`,
    done: isDone,
    createdAt: at(i),
    updatedAt: at(i),
    completedAt: isDone ? at(i + 1) : null,
    order: i,
    content: i % 7 === 3 ? `第 ${i} 条的详细内容：要点一、要点二` : null,
  })
  const todos = [...Array.from({ length: open }, (_, i) => todo(i, false)), ...Array.from({ length: done }, (_, i) => todo(open + i, true))]
  mkdirSync(join(workspace, '.system'), { recursive: true })
  writeFileSync(join(workspace, '.system', 'todos.json'), JSON.stringify({ version: 1, todos }, null, 2))
}
