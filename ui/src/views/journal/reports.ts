// The report views' pure parts: month steps, short dates, the month run's closing
// message, and the yearly summary's sections and Markdown body.
import type { ReportSection } from '@/lib/commands'
import { monthKey } from '@/lib/dates'
import { errorToastText, TOAST_LINES_ROOM, toastWidth, type Failure } from '@/lib/notify'

/** "YYYY-MM" moved by `delta` months, across years. */
export function shiftMonth(period: string, delta: number): string {
  const [y, m] = period.split('-').map(Number)
  const index = y * 12 + (m - 1) + delta
  return monthKey(Math.floor(index / 12), (index % 12) + 1)
}

/** "2025-03-05" → "3/5". */
export function shortDate(date: string): string {
  const [, m, d] = date.split('-').map(Number)
  return `${m}/${d}`
}

export type Toast = { kind: 'success' | 'error' | 'warning'; text: string }

/** The closing message of a month run: the month step, and d of n weeks done, f failed. */
export function monthRunToast(monthDone: boolean, done: number, failed: number, total: number): Toast {
  if (monthDone && failed === 0) {
    return { kind: 'success', text: total > 0 ? `本月总结已生成，${done}/${total} 周回顾已生成` : '本月总结已生成' }
  }
  if (!monthDone && failed === total) return { kind: 'error', text: '生成失败：月度与各周回顾均未成功' }
  return {
    kind: 'warning',
    text: `月度${monthDone ? '已生成' : '失败'}，周回顾 ${done}/${total} 成功${failed > 0 ? `，${failed} 份失败` : ''}`,
  }
}

/**
 * What a report run that did not fully succeed tells below its closing message: the
 * first failed step's cause in short and what to do (one line each at most), and the
 * whole texts of every failed step to copy. `failures` are the failed steps, each
 * led by the run's step ("月度总结生成失败") when the run has several.
 */
export function runFailure(text: string, failures: readonly Failure[]): { description: string; copyValue: string } {
  const copyValue = [text, ...failures.map((f) => f.text)].join('\n')
  if (failures.length === 0) return { description: '生成后未读到回顾，请稍后重新生成。', copyValue }
  // The cause in short takes what the hint leaves of the description's two lines.
  const tail = errorToastText(failures[0]).hint ?? '请处理后重新生成。'
  const { title } = errorToastText(failures[0], TOAST_LINES_ROOM - toastWidth(tail) - 1)
  return { description: `${title}。${tail}`, copyValue }
}

// The statistics block that the core appends to every report file, which reading
// the file leaves at the end of the last section: `<details><summary>统计数据（JSON）
// </summary>`, a fenced JSON block, `</details>` (or the end of the text when cut).
const STATS_BLOCK = /\s*<details>\s*<summary>\s*统计数据（JSON）\s*<\/summary>[\s\S]*?(?:<\/details>|$)/g

/** A report's sections as the views show and edit them: without the statistics block. */
export function reportSections(sections: readonly ReportSection[]): ReportSection[] {
  return sections.map((s) => {
    const content = s.content.replace(STATS_BLOCK, '')
    return content === s.content ? s : { ...s, content: content.trimEnd() }
  })
}

export const yearlySectionTitles = ['思想政治与师德表现', '业务能力与知识更新', '工作态度与出勤情况', '岗位职责履行与工作实绩'] as const

/** The editor's cards: the four fixed sections first (the last of a title wins), then the others in order. */
export function mergeYearSections(sections: readonly ReportSection[]): ReportSection[] {
  const fixed: readonly string[] = yearlySectionTitles
  const byTitle = new Map<string, string>()
  for (const s of sections) if (fixed.includes(s.title)) byTitle.set(s.title, s.content)
  return [
    ...yearlySectionTitles.map((title) => ({ title, content: byTitle.get(title) ?? '' })),
    ...sections.filter((s) => !fixed.includes(s.title)).map((s) => ({ ...s })),
  ]
}

/** The Markdown of an edited yearly summary; it carries no AI line, so it reads back as edited. */
export function buildYearlyBody(
  year: string,
  overview: string,
  suggestion: string,
  note: string,
  cards: readonly ReportSection[],
): string {
  const lines = [`# 年报 ${year}`, '', '## 本期工作回顾', '', `- **本期工作**：${overview}`, `- **下一步推进**：${suggestion}`]
  if (note.trim() !== '') lines.push(`- **效能附注**：${note}`)
  lines.push('', '## 年度工作总结', '')
  for (const card of cards) {
    if (card.content.trim() === '') continue
    lines.push(`### ${card.title}`, '', card.content, '')
  }
  return lines.join('\n').trimEnd()
}
