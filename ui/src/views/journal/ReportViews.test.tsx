import { act, fireEvent, render, screen, waitFor } from '@/test/render'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mockCore, type Handler } from '@/test/mockCore'
import { captureToasts, type Toast } from '@/test/toasts'
import { useNavStore } from '@/stores/navStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { MonthReportView } from './MonthReportView'
import { YearReportView } from './YearReportView'

const ROOT = '/w/a'
const insight = (pattern: string) => ({ pattern, suggestion: '多休息', efficiencyNote: '稳定', sections: [] })
const stat = { period: '2025-03', daysRecorded: 4, totalEntries: 6, pattern: '规则主线', suggestion: '', efficiencyNote: '' }
const recap = (weekStart: string, weekEnd: string, days: string[]) => ({
  weekStart,
  weekEnd,
  isoPeriod: '',
  recordedDays: days,
  totalEntries: days.length,
  pattern: '',
})
// How a report file's last section reads back: the core's statistics block follows it.
const STATS = '\n\n<details><summary>统计数据（JSON）</summary>\n\n```json\n{"totalEntries":6}\n```\n\n</details>\n'
const rawStats = /统计数据|```|<details>|totalEntries/

const recaps = [
  recap('2025-02-24', '2025-03-02', ['2025-03-01']),
  recap('2025-03-03', '2025-03-09', ['2025-03-03', '2025-03-05']),
  recap('2025-03-10', '2025-03-16', ['2025-03-12']),
]

let toasts: Toast[]
beforeEach(() => {
  useWorkspaceStore.setState({ ...useWorkspaceStore.getInitialState(), root: ROOT })
  useNavStore.setState(useNavStore.getInitialState())
  toasts = captureToasts()
})
afterEach(() => vi.restoreAllMocks())

describe('MonthReportView', () => {
  function monthCore(extra: Record<string, Handler> = {}) {
    const stored = new Map<string, ReturnType<typeof insight>>()
    const c = mockCore({
      get_monthly_stat: () => stat,
      read_monthly_insight: () => stored.get('month') ?? null,
      get_month_weekly_recaps: () => recaps,
      read_weekly_insight: (a) => stored.get(String(a.period)) ?? null,
      read_ai_behavior: () => ({ enableReportAi: true }),
      ai_generate_report: (a) => {
        if (a.period === '2025-03-03') return Promise.reject('AI 报告生成失败')
        stored.set(a.kind === 'monthly' ? 'month' : String(a.period), insight(`AI ${a.period}`))
        return insight('x')
      },
      ...extra,
    })
    return { c, stored }
  }

  it('shows the rule-based month, weeks with short dates, and moves across years', async () => {
    monthCore()
    render(<MonthReportView period="2025-01" />)
    expect(await screen.findByText('规则主线')).toBeInTheDocument()
    expect(screen.getByText('本月工作主线')).toBeInTheDocument()
    expect(screen.getByText('4 天 · 6 条')).toBeInTheDocument()
    expect(await screen.findByText('记录日：3/3、3/5')).toBeInTheDocument()
    fireEvent.click(screen.getByLabelText('上个月'))
    expect(useNavStore.getState().pageParams.selectedNode).toEqual({ kind: 'month', value: '2024-12' })
  })

  it('generates month then each week in order, never clearing first; a failed week is counted', async () => {
    const { c } = monthCore()
    render(<MonthReportView period="2025-03" />)
    await screen.findByText('记录日：3/3、3/5')
    fireEvent.click(screen.getByRole('button', { name: /生成本月总结/ }))
    await waitFor(() => expect(toasts).toHaveLength(1))
    expect(toasts[0]).toEqual({ kind: 'warning', text: '月度已生成，周回顾 2/3 成功，1 份失败' })
    expect(c.callsOf('ai_generate_report').map((a) => `${a.kind} ${a.period}`)).toEqual([
      'monthly 2025-03',
      'weekly 2025-02-24',
      'weekly 2025-03-03',
      'weekly 2025-03-10',
    ])
    expect(await screen.findByText('AI 月度回顾')).toBeInTheDocument()
    expect(screen.getByText('AI 2025-03')).toBeInTheDocument()

    fireEvent.click(screen.getByRole('button', { name: /重新生成/ }))
    await waitFor(() => expect(toasts).toHaveLength(2))
    expect(c.names()).not.toContain('clear_report_cache')
  })

  it('only a refusal fails a step: re-reads that find no report count as done', async () => {
    monthCore({ ai_generate_report: () => insight('x'), read_monthly_insight: () => null, read_weekly_insight: () => null })
    render(<MonthReportView period="2025-03" />)
    await screen.findByText('记录日：3/3、3/5')
    fireEvent.click(screen.getByRole('button', { name: /生成本月总结/ }))
    await waitFor(() => expect(toasts).toEqual([{ kind: 'success', text: '本月总结已生成，3/3 周回顾已生成' }]))
    expect(screen.getByText('本月工作主线')).toBeInTheDocument()
  })

  it('a refused month step with no week to write is the error', async () => {
    monthCore({ get_month_weekly_recaps: () => [], ai_generate_report: () => Promise.reject('尚未配置 API key') })
    render(<MonthReportView period="2025-03" />)
    await screen.findByText('规则主线')
    fireEvent.click(screen.getByRole('button', { name: /生成本月总结/ }))
    await waitFor(() => expect(toasts).toEqual([{ kind: 'error', text: '生成失败：月度与各周回顾均未成功' }]))
  })

  it('详细总结 shows the sections without the report file\'s statistics block', async () => {
    monthCore({
      read_monthly_insight: () => ({
        ...insight('AI 主线'),
        sections: [
          { title: '主要进展', content: '完成评审' },
          { title: '下月计划', content: '申报材料' + STATS },
        ],
      }),
    })
    render(<MonthReportView period="2025-03" />)
    fireEvent.click(await screen.findByText('详细总结'))
    expect(await screen.findByText('申报材料')).toBeInTheDocument()
    expect(screen.getByTestId('month-summary').textContent).not.toMatch(rawStats)
  })

  it('an empty month shows 本月暂无记录 without a button', async () => {
    monthCore({ get_monthly_stat: () => ({ ...stat, totalEntries: 0, daysRecorded: 0 }), get_month_weekly_recaps: () => [] })
    render(<MonthReportView period="2025-03" />)
    expect(await screen.findByText('本月暂无记录')).toBeInTheDocument()
    expect(screen.queryByRole('button', { name: /生成本月总结/ })).toBeNull()
  })
})

describe('YearReportView', () => {
  const yearly = { period: '2025', daysRecorded: 10, totalEntries: 12, monthly: [{ month: 3, pattern: '', entries: 12 }], pattern: '' }
  const aiSummary = {
    period: '2025',
    overview: '全年推进课题',
    sections: [{ title: '其他', content: '附录内容' }],
    suggestion: '继续',
    efficiencyNote: '',
    fromAi: true,
  }

  it('the editor stays open with its text until the save succeeds; then the summary shows 已编辑', async () => {
    let fail = true
    const c = mockCore({
      get_yearly_stat: () => yearly,
      read_yearly_summary: () => aiSummary,
      read_monthly_insight: () => null,
      read_ai_behavior: () => ({ enableReportAi: true }),
      save_yearly_insight: () => (fail ? Promise.reject('写入 summary 缓存失败: 只读') : { ...aiSummary, overview: '改过的总述', fromAi: false }),
    })
    render(<YearReportView year="2025" />)
    expect(await screen.findByText('AI 年度回顾')).toBeInTheDocument()
    expect(screen.getByText('12 条记录')).toBeInTheDocument()
    fireEvent.click(screen.getByRole('button', { name: /编辑/ }))
    const titles = screen.getAllByText(/^(思想政治与师德表现|业务能力与知识更新|工作态度与出勤情况|岗位职责履行与工作实绩|其他)$/)
    expect(titles.map((t) => t.textContent)).toEqual(['思想政治与师德表现', '业务能力与知识更新', '工作态度与出勤情况', '岗位职责履行与工作实绩', '其他'])
    const overview = screen.getByPlaceholderText('输入年度工作总述…')
    fireEvent.change(overview, { target: { value: '  ' } })
    expect(screen.getByRole('button', { name: /保存/ })).toBeDisabled()
    fireEvent.change(overview, { target: { value: '改过的总述' } })
    fireEvent.click(screen.getByRole('button', { name: /保存/ }))
    await waitFor(() => expect(toasts).toEqual([{ kind: 'error', text: '保存失败：写入 summary 缓存失败: 只读' }]))
    expect(screen.getByPlaceholderText('输入年度工作总述…')).toHaveValue('改过的总述')

    fail = false
    fireEvent.click(screen.getByRole('button', { name: /保存/ }))
    expect(await screen.findByText('已编辑')).toBeInTheDocument()
    expect(screen.queryByPlaceholderText('输入年度工作总述…')).toBeNull()
    expect(String(c.callsOf('save_yearly_insight')[1].body)).toMatch(/^# 年报 2025\n\n## 本期工作回顾\n\n- \*\*本期工作\*\*：改过的总述\n/)
  })

  it('the card, the month rows and the editor leave out the statistics block', async () => {
    const c = mockCore({
      get_yearly_stat: () => yearly,
      read_yearly_summary: () => ({
        ...aiSummary,
        sections: [
          { title: '业务能力与知识更新', content: '学了新框架' },
          { title: '其他', content: '附录内容' + STATS },
        ],
      }),
      read_monthly_insight: () => ({ ...insight('三月主线'), sections: [{ title: '三月', content: '收尾' + STATS }] }),
      read_ai_behavior: () => ({ enableReportAi: true }),
      save_yearly_insight: () => ({ ...aiSummary, fromAi: false }),
    })
    const { container } = render(<YearReportView year="2025" />)
    expect(await screen.findByText('附录内容')).toBeInTheDocument()
    expect(await screen.findByText('收尾')).toBeInTheDocument()
    expect(container.textContent).not.toMatch(rawStats)
    fireEvent.click(screen.getByRole('button', { name: /编辑/ }))
    expect(screen.getByDisplayValue('附录内容')).toBeInTheDocument()
    fireEvent.click(screen.getByRole('button', { name: /保存/ }))
    await waitFor(() => expect(c.callsOf('save_yearly_insight')).toHaveLength(1))
    const body = String(c.callsOf('save_yearly_insight')[0].body)
    expect(body).toMatch(/### 其他\n\n附录内容$/)
    expect(body).not.toMatch(rawStats)
  })

  it('a failed regeneration keeps the stored summary and never clears it first', async () => {
    const c = mockCore({
      get_yearly_stat: () => yearly,
      read_yearly_summary: () => aiSummary,
      read_monthly_insight: () => null,
      read_ai_behavior: () => ({ enableReportAi: true }),
      ai_generate_report: () => Promise.reject('尚未配置 API key'),
    })
    render(<YearReportView year="2025" />)
    await screen.findByText('全年推进课题')
    fireEvent.click(screen.getByRole('button', { name: /重新生成/ }))
    await waitFor(() => expect(toasts).toEqual([{ kind: 'error', text: '年度总结生成失败' }]))
    expect(screen.getByText('全年推进课题')).toBeInTheDocument()
    expect(c.names()).not.toContain('clear_report_cache')
    await act(async () => {})
  })

  it('a generation whose re-read finds no summary, or is refused, still succeeds', async () => {
    for (const reread of [() => null, () => Promise.reject('读取失败')]) {
      let generated = false
      toasts.length = 0
      mockCore({
        get_yearly_stat: () => yearly,
        read_yearly_summary: () => (generated ? reread() : null),
        read_monthly_insight: () => null,
        read_ai_behavior: () => ({ enableReportAi: true }),
        ai_generate_report: () => {
          generated = true
          return null
        },
      })
      const view = render(<YearReportView year="2025" />)
      fireEvent.click(await screen.findByRole('button', { name: /生成年度总结/ }))
      await waitFor(() => expect(toasts).toEqual([{ kind: 'success', text: '年度总结已生成' }]))
      expect(screen.getByText('（暂无年度总结，生成后可在此查看）')).toBeInTheDocument()
      view.unmount()
    }
  })

  it('a year without records says so, without the card; 查看详情 opens the month', async () => {
    mockCore({
      get_yearly_stat: () => ({ ...yearly, totalEntries: 0 }),
      read_yearly_summary: () => null,
      read_monthly_insight: () => insight('三月的 AI 主线'),
      read_ai_behavior: () => ({ enableReportAi: true }),
    })
    render(<YearReportView year="2025" />)
    expect(await screen.findByText('本年暂无记录。')).toBeInTheDocument()
    expect(screen.queryByTestId('year-summary')).toBeNull()
    expect(await screen.findByText('三月的 AI 主线')).toBeInTheDocument()
    fireEvent.click(screen.getByRole('button', { name: /查看详情/ }))
    expect(useNavStore.getState().pageParams.selectedNode).toEqual({ kind: 'month', value: '2025-03' })
  })
})
