// A workspace of `days` days with `perDay` records a day, built by the real core:
// the record files are written as a user's year of notes would be, and the
// catch-up runner turns them into goals, topics and the graph. Each record lies
// under one of 8 goals ("分类：") and names one to three of that goal's 25 topics
// ("相对路径：" lines), so the graph holds about 200 goals and topics and three
// edges per record. Used by the graph benchmark and the graph page's tests.
import { spawnSync } from 'node:child_process'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'

const GOALS = ['学英语', '健身', '写作', '项目甲', '阅读', '家务', '理财', '摄影']
const TOPICS_PER_GOAL = 25

export function writeJournal(workspace, { days, perDay, firstDay = '2025-01-01' }) {
  let seed = 7
  const rand = (n) => {
    seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0
    return (seed >>> 8) % n
  }
  const start = Date.parse(firstDay + 'T00:00:00Z')
  for (let d = 0; d < days; d++) {
    const date = new Date(start + d * 86_400_000).toISOString().slice(0, 10)
    const dir = join(workspace, date.slice(0, 4), date.slice(5, 7))
    mkdirSync(dir, { recursive: true })
    for (let k = 0; k < perDay; k++) {
      const minutes = 8 * 60 + k * 20
      const time = `${String(Math.floor(minutes / 60)).padStart(2, '0')}:${String(minutes % 60).padStart(2, '0')}`
      const goal = rand(GOALS.length)
      const lines = [`# 记录${d}-${k}`, '', `## ${time}`, '', `第 ${d} 天的第 ${k + 1} 条工作记录。`, '', `分类：${GOALS[goal]}`]
      const topics = 1 + rand(3)
      for (let t = 0; t < topics; t++) lines.push(`相对路径：资料/${GOALS[goal]}主题${rand(TOPICS_PER_GOAL)}/笔记.md`)
      writeFileSync(join(dir, `${date}-记录${d}-${k}.md`), lines.join('\n') + '\n')
    }
  }
}

/** Writes the journal and runs the catch-up runner on it; throws when the runner fails. */
export function buildJournalWorkspace(runnerBin, workspace, shape) {
  writeJournal(workspace, shape)
  const run = spawnSync(runnerBin, ['--root', workspace], { encoding: 'utf8', maxBuffer: 64 << 20 })
  if (run.status !== 0) throw new Error(`catchup_runner failed (${run.status}): ${run.stderr}`)
}
