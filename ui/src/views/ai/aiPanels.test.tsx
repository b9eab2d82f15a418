import { fireEvent, render, screen, waitFor } from '@/test/render'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { ClassifySuggestion, TopicBoardData } from '@/lib/commands'
import { notify } from '@/lib/notify'
import { mockCore } from '@/test/mockCore'
import { useNavStore } from '@/stores/navStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import TopicBoardPage from '@/views/board/TopicBoardPage'
import { ClassifyPanel, RECORDS_TO_TOPICS } from './ClassifyPanel'

const ROOT = '/w'

afterEach(() => vi.restoreAllMocks())

describe('records-to-topics panel', () => {
  const reply: ClassifySuggestion[] = [
    { filename: 'a.md', topicName: '', confidence: 0.9, reason: '' },
    { filename: 'b.md', topicName: 'T', confidence: 0.59, reason: 'close' },
    { filename: 'c.md', topicName: 'T', confidence: 0.6, reason: '' },
  ]

  it('pre-ticks confident rows with a topic; "全选" ticks all; apply gets the ticked rows in list order', async () => {
    const apply = vi.fn(async () => {})
    render(<ClassifyPanel enabled variant={RECORDS_TO_TOPICS} ask={async () => reply} apply={apply} />)
    fireEvent.click(screen.getByRole('button', { name: 'AI 推荐分类' }))
    await screen.findByText('共 3 条建议（按置信度排序）')
    const boxes = screen.getAllByRole('checkbox') as HTMLInputElement[]
    expect(boxes.map((b) => b.checked)).toEqual([false, true, false])
    // The file name (also its own tooltip), then where it goes.
    expect(screen.getByTitle('a.md').nextSibling).toHaveTextContent('→ （无法分类）')
    fireEvent.click(screen.getByRole('button', { name: '全选' }))
    fireEvent.click(screen.getByRole('button', { name: '应用 3 条' }))
    await waitFor(() => expect(apply).toHaveBeenCalledTimes(1))
    expect((apply.mock.calls[0] as unknown as [ClassifySuggestion[]])[0].map((s) => s.filename)).toEqual(['a.md', 'c.md', 'b.md'])
    expect(screen.queryByText('共 3 条建议（按置信度排序）')).toBeNull()
  })

  it('asks for at least one tick, and shows an empty reply as the nothing-found text', async () => {
    const apply = vi.fn(async () => {})
    let answer = reply
    render(<ClassifyPanel enabled variant={RECORDS_TO_TOPICS} ask={async () => answer} apply={apply} />)
    fireEvent.click(screen.getByRole('button', { name: 'AI 推荐分类' }))
    await screen.findByText('共 3 条建议（按置信度排序）')
    fireEvent.click(screen.getByRole('button', { name: '清空' }))
    fireEvent.click(screen.getByRole('button', { name: '应用 0 条' }))
    expect(screen.getByText('请至少勾选一条建议。')).toBeInTheDocument()
    expect(apply).not.toHaveBeenCalled()
    answer = []
    fireEvent.click(screen.getByRole('button', { name: 'AI 推荐分类' }))
    await screen.findByText(RECORDS_TO_TOPICS.nothingFound)
  })
})

describe('record drafts on the topic board', () => {
  const board: TopicBoardData = {
    topics: [
      {
        nodeId: 't_T',
        name: 'T',
        records: [{ nodeId: 'r', filename: 'f.md', date: '2026-03-01', time: '09:00', title: 'x', content: '', goal: '' }],
      },
    ],
    unclassified: [],
  }

  beforeEach(() => {
    useWorkspaceStore.setState({ root: ROOT, dataVersion: 0 })
    useNavStore.setState({ activePage: 'board' })
    vi.useFakeTimers({ toFake: ['Date'] })
    vi.setSystemTime(new Date(2026, 2, 20, 23, 59))
  })
  afterEach(() => vi.useRealTimers())

  it('saves filled drafts with free times of their own date and skips blank ones', async () => {
    const taken: Record<string, { time: string }[]> = {
      '2026-03-20': [{ time: '23:59' }, { time: '00:00' }],
      '2026-03-01': [{ time: '23:59' }],
    }
    const core = mockCore({
      get_topic_board: () => board,
      list_monthly_summaries: () => [],
      read_ai_behavior: () => ({ enableRecommend: false, enableOrganize: true }),
      ai_suggest_topic_records: () => [
        { title: ' 一 ', content: ' 内容一 ', date: null, confidence: 0.8, rationale: '依据一' },
        { title: '二', content: '内容二', date: '2026-03-01', confidence: 0, rationale: '' },
        { title: '  ', content: '空标题', date: null, confidence: 0.5, rationale: '' },
        { title: '四', content: '内容四', date: null, confidence: 0.5, rationale: '' },
      ],
      list_records_by_date: ({ date }) => taken[date as string] ?? [],
      save_record: ({ record }) => record,
    })
    const success = vi.spyOn(notify, 'success')
    render(<TopicBoardPage />)
    fireEvent.click(await screen.findByRole('button', { name: 'AI 生成工作记录' }))
    await screen.findByText('草稿 4')
    expect(screen.getByText('确信度 80%')).toBeInTheDocument()
    fireEvent.click(screen.getByRole('button', { name: '全部保存为记录' }))
    await waitFor(() => expect(success).toHaveBeenCalledWith('已为「T」生成 3 条工作记录'))

    expect(core.callsOf('list_records_by_date')).toEqual([
      { root: ROOT, date: '2026-03-20' },
      { root: ROOT, date: '2026-03-01' },
    ])
    const zero = { initiative: 0, focus: 0, persistence: 0, affect: 0, reflection: 0 }
    const saved = (date: string, time: string, title: string, content: string) => ({
      root: ROOT,
      skipClearDraft: true,
      record: { date, time, title, content, ratings: zero, goal: null, topics: ['T'], filename: '' },
    })
    expect(core.callsOf('save_record')).toEqual([
      saved('2026-03-20', '00:01', '一', '内容一'),
      saved('2026-03-01', '00:00', '二', '内容二'),
      saved('2026-03-20', '00:02', '四', '内容四'),
    ])
  })

  it('with every draft blank it explains and sends nothing', async () => {
    const core = mockCore({
      get_topic_board: () => board,
      list_monthly_summaries: () => [],
      read_ai_behavior: () => ({ enableRecommend: false, enableOrganize: true }),
      ai_suggest_topic_records: () => [{ title: '标题', content: '  ', date: null, confidence: 0, rationale: '' }],
    })
    render(<TopicBoardPage />)
    fireEvent.click(await screen.findByRole('button', { name: 'AI 生成工作记录' }))
    fireEvent.click(await screen.findByRole('button', { name: '全部保存为记录' }))
    expect(screen.getByText('请至少填写一条草稿的标题和内容。')).toBeInTheDocument()
    expect(core.names()).not.toContain('save_record')
  })
})
