import { describe, expect, it } from 'vitest'
import { deriveTitle } from '@/lib/deriveTitle'
import { buildYearlyBody, mergeYearSections, monthRunToast, shiftMonth, shortDate, yearlySectionTitles } from './reports'

describe('deriveTitle', () => {
  const thirty = '一二三四五六七八九十'.repeat(3)
  it.each([
    ['30-character first sentence', `${thirty}。后面`, `${thirty.slice(0, 20)}…`],
    ['2-character first sentence: the whole text', '好的。今天完成了接口评审', '好的。今天完成了接口评审'],
    ['2-character first sentence, long text cut', `好的。${thirty}`, `好的。${thirty.slice(0, 17)}…`],
    ['leading "，" dropped', '，今天完成了报告。然后', '今天完成了报告'],
    ['leading "·" and spaces dropped', '· 　整理了会议纪要！', '整理了会议纪要'],
    ['starts with a stop character: the whole text', '。开头就是句号', '。开头就是句号'],
    ['stops at a line break', '第一行内容\n第二行', '第一行内容'],
    ['blank', '  \n ', ''],
    ['no stop character', '  只有一句话  ', '只有一句话'],
    ['astral characters count as one', `${'😀'.repeat(21)}`, `${'😀'.repeat(20)}…`],
  ])('%s', (_, text, title) => {
    expect(deriveTitle(text)).toBe(title)
  })

  it('takes another maximum', () => {
    expect(deriveTitle('完成了接口评审和测试', 4)).toBe('完成了接…')
  })
})

describe('month report helpers', () => {
  it.each([
    ['2025-01', -1, '2024-12'],
    ['2025-12', 1, '2026-01'],
    ['2025-06', 1, '2025-07'],
    ['2025-03', -14, '2024-01'],
  ])('%s moved by %i is %s', (period, delta, out) => {
    expect(shiftMonth(period, delta)).toBe(out)
  })

  it('short dates drop the year and leading zeros', () => {
    expect(['2025-03-03', '2025-03-05'].map(shortDate).join('、')).toBe('3/3、3/5')
  })

  it.each([
    [true, 3, 0, 3, 'success', '本月总结已生成，3/3 周回顾已生成'],
    [true, 0, 0, 0, 'success', '本月总结已生成'],
    [true, 2, 1, 3, 'warning', '月度已生成，周回顾 2/3 成功，1 份失败'],
    [false, 0, 0, 0, 'error', '生成失败：月度与各周回顾均未成功'],
    [false, 0, 2, 2, 'error', '生成失败：月度与各周回顾均未成功'],
    [false, 2, 0, 2, 'warning', '月度失败，周回顾 2/2 成功'],
  ])('month %s, %i done, %i failed of %i: %s', (month, done, failed, total, kind, text) => {
    expect(monthRunToast(month, done, failed, total)).toEqual({ kind, text })
  })
})

describe('yearly summary editing', () => {
  it('puts the four fixed sections first (last duplicate wins), then the others in order', () => {
    const cards = mergeYearSections([
      { title: '其他', content: 'a' },
      { title: '业务能力与知识更新', content: 'old' },
      { title: '附录', content: 'b' },
      { title: '业务能力与知识更新', content: 'new' },
    ])
    expect(cards.map((c) => c.title)).toEqual([...yearlySectionTitles, '其他', '附录'])
    expect(cards.map((c) => c.content)).toEqual(['', 'new', '', '', 'a', 'b'])
  })

  it('builds the body; a blank note and blank cards are left out', () => {
    const body = buildYearlyBody('2025', '全年推进课题', '继续申报', '  ', [
      { title: '思想政治与师德表现', content: '' },
      { title: '业务能力与知识更新', content: '完成培训\n两次' },
    ])
    expect(body).toBe(
      [
        '# 年报 2025',
        '',
        '## 本期工作回顾',
        '',
        '- **本期工作**：全年推进课题',
        '- **下一步推进**：继续申报',
        '',
        '## 年度工作总结',
        '',
        '### 业务能力与知识更新',
        '',
        '完成培训\n两次',
      ].join('\n'),
    )
    expect(body).not.toContain('AI 回看')
    expect(buildYearlyBody('2025', 'o', 's', '平稳', [])).toContain('- **效能附注**：平稳')
  })
})
