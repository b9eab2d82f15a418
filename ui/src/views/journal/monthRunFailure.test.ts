// A month run that did not fully succeed says which step failed, why in short and
// what to do, with every failed step's whole text to copy.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { notify, type Failure } from '@/lib/notify'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { mockCore, Refusal, testTransport } from '@/test/mockCore'
import { generateMonthReport } from './actions/generateMonthReport'
import { runFailure } from './reports'

// The test's own transport, which mockCore answers.
const T = testTransport

const dump = 'AI 生成失败: AI 调用失败: AI 的回复无法读取。重试一次后仍不是可用的 JSON。第一次回复的开头：{"api_key":"sk-1"}'
const dumpSteps = ['AI 生成失败', 'AI 调用失败', 'AI 的回复无法读取']
const week = (weekStart: string) => ({ weekStart, weekEnd: weekStart, isoPeriod: '', recordedDays: [weekStart], totalEntries: 1, pattern: '' })
const none = { onMonth: () => {}, onWeekStart: () => {}, onWeekEnd: () => {} }

afterEach(() => vi.restoreAllMocks())

describe('the closing toast of a month run', () => {
  it.each<[string, Failure[], string]>([
    [
      'an AI failure',
      [{ text: `月度总结生成失败: ${dump}`, steps: ['月度总结生成失败', ...dumpSteps], kind: 'unavailable' }],
      '月度总结生成失败: AI 调用失败。请稍后重试，或检查「设置 → AI 模型」。',
    ],
    [
      'a plain cause',
      [{ text: '2025-03-03 周回顾生成失败: 磁盘已满', steps: ['2025-03-03 周回顾生成失败', '磁盘已满'], kind: 'page' }],
      '2025-03-03 周回顾生成失败: 磁盘已满。请处理后重新生成。',
    ],
    ['no rejection (nothing read back)', [], '生成后未读到回顾，请稍后重新生成。'],
  ])('%s', (_, failures, description) => {
    const { description: said, copyValue } = runFailure('生成失败：月度与各周回顾均未成功', failures)
    expect(said).toBe(description)
    expect(copyValue).toBe(['生成失败：月度与各周回顾均未成功', ...failures.map((f) => f.text)].join('\n'))
  })

  it('a run where every step failed keeps its text and adds the cause, what to do and the whole texts', async () => {
    useWorkspaceStore.setState({ root: '/w' })
    mockCore({ ai_generate_report: () => Promise.reject(new Refusal('unavailable', dump, dumpSteps)) })
    const error = vi.spyOn(notify, 'error').mockReturnValue(0)
    await generateMonthReport(T, '/w', '2025-03', [week('2025-03-03')], none)
    expect(error).toHaveBeenCalledTimes(1)
    const [text, options] = error.mock.calls[0]
    expect(text).toBe('生成失败：月度与各周回顾均未成功')
    expect(options?.description).toBe('月度总结生成失败: AI 调用失败。请稍后重试，或检查「设置 → AI 模型」。')
    expect(options?.copyValue).toBe(
      ['生成失败：月度与各周回顾均未成功', `月度总结生成失败: ${dump}`, `2025-03-03 周回顾生成失败: ${dump}`].join('\n'),
    )
  })
})
