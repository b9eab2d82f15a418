// A workspace as a busy user has it: a day of 30 records (long titles in several
// scripts among them), topics and goals with long names, and open and done todos.
// Shared by the page-wide checks (accessibility audit, layout at small sizes).
import { writeTodos } from './todo-fixture.mjs'

const pad = (n) => String(n).padStart(2, '0')
export const dateText = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`
const ratings = { initiative: 3, focus: 2, persistence: 2, affect: 3, reflection: 1 }

export const LONG_TITLE = '跨学科课题组年度申报材料的预算说明与Ünïcödé résumé الملخص 補足資料をまとめる very long title that keeps going'
export const LONG_TOPIC = '科研/相图计算与实验对照 Phase-diagram validation'
export const LONG_GOAL = '博士论文：第三章材料计算与实验验证 Thesis chapter three'

/** Fills `ws` (an empty folder) through the real core and answers today's date. */
export async function buildCrowdedWorkspace(invoke, ws) {
  const today = dateText(new Date())
  await invoke('create_goal', { root: ws, name: LONG_GOAL })
  await invoke('create_goal', { root: ws, name: '教学' })
  const topics = [LONG_TOPIC, '综述', '组会', '教学/助教']
  for (let i = 0; i < 30; i++) {
    const title = i === 0 ? LONG_TITLE : `第 ${i + 1} 条记录：${['相图计算', '文献综述', '组会汇报', '批改作业', 'Code review'][i % 5]}`
    await invoke('save_record', {
      root: ws,
      skipClearDraft: true,
      record: {
        date: today,
        time: `${pad(7 + Math.floor(i / 3))}:${pad((i % 3) * 20)}`,
        title,
        content: `${title}的过程与结果。`,
        ratings,
        goal: i % 4 === 0 ? LONG_GOAL : null,
        topics: i % 3 === 2 ? [] : [topics[i % topics.length]],
        filename: '',
      },
    })
  }
  await invoke('create_topic', { root: ws, name: '空主题' })
  writeTodos(ws, { open: 12, done: 3 })
  return today
}
