import { act, render, screen, waitFor, within } from '@/test/render'
import { toast } from 'sonner'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { Toaster } from '@/components/ui/toaster'
import { CommandError, ERROR_KINDS, LATE_REPLY, type FailureKind } from './ipc'
import { addErrorLog, errorAdvice, errorToastText, failureOf, notify, shortCause, withCopy } from './notify'
import { deleteTopic } from '@/views/board/actions/deleteTopic'
import { testTransport } from '@/test/mockCore'
import { findToastText } from '@/test/toasts'

afterEach(async () => {
  act(() => toast.dismiss())
  // sonner takes a dismissed toast away a moment later: let it, while the page is
  // still there, so that no update of this file's toasts lands after its last test.
  await waitFor(() => expect(document.querySelector('[data-sonner-toast]')).toBeNull())
})

describe('copy action', () => {
  const action = { label: 'x', onClick: () => {} }
  const cases: [string, unknown, object, string | null][] = [
    ['text message gets 复制', 'saved', {}, '复制'],
    ['element without copyValue gets none', <b key="b">x</b>, {}, null],
    ['element with copyValue gets 复制', <b key="b">x</b>, { copyValue: 'x' }, '复制'],
    ['hideCopy removes it', 'saved', { hideCopy: true }, null],
    ['explicit action replaces it', 'saved', { action }, 'x'],
  ]
  it.each(cases)('%s', (_, message, options, label) => {
    const out = withCopy(message as string, options) as { action?: { label: string } }
    expect(out.action?.label ?? null).toBe(label)
    expect(out).not.toHaveProperty('copyValue')
  })

  it('clicking 复制 writes the text and shows 已复制到剪贴板', async () => {
    const writeText = vi.fn(async () => {})
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true })
    render(<Toaster />)
    act(() => {
      // Kept until the end of the test, however slow the machine.
      notify.error('保存失败: disk full', { duration: Infinity })
    })
    const copy = await screen.findByRole('button', { name: '复制' })
    // The confirmation is looked for where it is asked for: it shows for 1.2 s, which
    // a loaded machine can miss between two looks at the page.
    const success = vi.spyOn(toast, 'success')
    act(() => copy.click())
    expect(writeText).toHaveBeenCalledWith('保存失败: disk full')
    await waitFor(() => expect(success).toHaveBeenCalledWith('已复制到剪贴板', { duration: 1200 }))
    // The confirmation itself offers no copy button.
    expect(success.mock.calls[0][1]).not.toHaveProperty('action')
    success.mockRestore()
  })

  it('clicking a toast icon closes that toast only', async () => {
    render(<Toaster />)
    act(() => {
      notify.success('one')
      notify.info('two')
    })
    const icon = (await screen.findByText('one')).closest('[data-sonner-toast]')!.querySelector('[title="点击关闭"]')!
    act(() => (icon as HTMLElement).click())
    await waitFor(() => expect(screen.queryByText('one')).toBeNull())
    expect(screen.getByText('two')).toBeInTheDocument()
  })
})

// A failure as the core answers it: its kind, whole text and steps.
const core = (kind: FailureKind, text: string, steps?: string[]) => new CommandError(kind, text, steps)
const AI = '请稍后重试，或检查「设置 → AI 模型」。'
const GENERAL = '请稍后重试；详情可点「复制」查看。'
const FILES = '请检查工作区中的文件；详情可点「复制」查看。'
const SWITCH_ON = '如需使用，请在「设置 → AI 行为」中开启。'
const BUSY = '正忙，请稍后再试。'

describe('error toasts', () => {
  const unreadable =
    'AI 推荐目标失败: AI 调用失败: AI 的回复无法读取。重试一次后仍不是可用的 JSON。第一次：expected value at line 1 column 1；' +
    '第二次：missing field `goals`；第一次回复的开头：{"goals":{"name":"x","api_key":"sk-1"}}'
  const unreadableSteps = ['AI 推荐目标失败', 'AI 调用失败', 'AI 的回复无法读取']

  // What a failure's steps show: each once, what failed first and the cause last,
  // the steps between giving way when the room runs out; no step is searched.
  const shortForms: [string, string | undefined, CommandError, string][] = [
    ['a step said again is shown once', '推荐目标失败', core('unavailable', unreadable, unreadableSteps), '推荐目标失败: AI 调用失败: AI 的回复无法读取'],
    [
      'a provider that is down: what failed and the cause, the steps between left out',
      undefined,
      core(
        'unavailable',
        "AI 整理失败: AI 调用失败: 请求 https://api.deepseek.com/chat/completions 失败: 无法连接: Failed to connect to api.deepseek.com port 443 after 3 ms: Couldn't connect to server",
        ['AI 整理失败', 'AI 调用失败', '请求 https://api.deepseek.com/chat/completions 失败', '无法连接'],
      ),
      'AI 整理失败: 无法连接',
    ],
    ['a short cause of one step stays', '保存失败', core('unknown', 'disk full'), '保存失败: disk full'],
    [
      'a first step too wide is cut after a sentence that fits',
      undefined,
      core('invalid_argument', '记录内容过长，请拆成几条较短的记录。也可以先保存一部分，再继续写下去，稍后合并成一条完整的记录，然后再回来继续编辑这条记录的其余部分。'),
      '记录内容过长，请拆成几条较短的记录。',
    ],
  ]
  it.each(shortForms)('%s', (_, step, e, title) => {
    expect(errorToastText(failureOf(e, step)).title).toBe(title)
  })

  it('a cause too wide is left out whole; a first step with no sentence end is cut, with …', () => {
    expect(errorToastText(failureOf(core('internal', '很'.repeat(200)), '保存失败'))).toEqual({ title: '保存失败', hint: GENERAL })
    expect(errorToastText(failureOf(core('internal', '很'.repeat(200)))).title).toBe('很'.repeat(35) + '…')
  })

  it('shows the short form, copies and logs the whole text', async () => {
    const writeText = vi.fn(async () => {})
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true })
    const logged: string[] = []
    const off = addErrorLog((t) => logged.push(t))
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {})
    const success = vi.spyOn(toast, 'success')
    render(<Toaster />)
    act(() => {
      notify.failure('推荐目标失败', core('unavailable', unreadable, unreadableSteps), { duration: Infinity })
    })
    const whole = `推荐目标失败: ${unreadable}`
    const toastEl = (await screen.findByText('推荐目标失败: AI 调用失败: AI 的回复无法读取')).closest('[data-sonner-toast]') as HTMLElement
    expect(toastEl).toHaveTextContent(AI)
    expect(toastEl.textContent).not.toMatch(/第一次|sk-1|AI 推荐目标失败/)
    act(() => screen.getByRole('button', { name: '复制' }).click())
    expect(writeText).toHaveBeenCalledWith(whole)
    expect(logged).toEqual([whole])
    expect(consoleError).toHaveBeenCalledWith('[toast]', whole)
    off()
    consoleError.mockRestore()
    // The copy confirmation's own timer ends before the test does.
    await waitFor(() => expect(success).toHaveBeenCalledWith('已复制到剪贴板', { duration: 1200 }))
    success.mockRestore()
    await waitFor(() => expect(screen.queryByText('已复制到剪贴板')).toBeNull())
  })
})

describe('what a failure shows follows its kind', () => {
  // kind, the core's text and steps (none: the page's own words), the page's step,
  // then what the toast shows: its title, hint, type and whether it offers 重试.
  type Row = [FailureKind, string, string[] | undefined, string | undefined, string, string | undefined, 'error' | 'warning' | 'info', boolean]
  const off = '「一键整理」未启用（设置 → AI 行为 → 关闭了 enable_organize）'
  const rows: Row[] = [
    ['unavailable', 'AI 调用失败: HTTP 401 Unauthorized: Incorrect API key', ['AI 调用失败', 'HTTP 401 Unauthorized'], '整理失败', '整理失败: AI 调用失败: HTTP 401 Unauthorized', AI, 'error', true],
    ['unavailable', 'AI 调用失败: 无法识别的 AI 回复: <html>not json', ['AI 调用失败', '无法识别的 AI 回复'], 'AI 整理失败', 'AI 整理失败: AI 调用失败: 无法识别的 AI 回复', AI, 'error', true],
    ['unavailable', 'AI 请求超时（30 秒）', undefined, undefined, 'AI 请求超时（30 秒）', AI, 'error', true],
    // A feature the user switched off is no outage: no AI hint and no 重试, but where to turn it on.
    ['disabled', `AI 整理失败: ${off}`, ['AI 整理失败', off], undefined, off, SWITCH_ON, 'info', false],
    ['busy', '写锁 /w/.system/write.lock 正被占用', undefined, '保存失败', '保存失败: 写锁 /w/.system/write.lock 正被占用', BUSY, 'warning', true],
    ['invalid_argument', '标题不能为空', undefined, '保存失败', '保存失败: 标题不能为空', undefined, 'error', false],
    ['invalid_argument', '月报周期格式应为 YYYY-MM: "2025/13"', undefined, '生成失败', '生成失败: 月报周期格式应为 YYYY-MM: "2025/13"', undefined, 'error', false],
    ['not_found', '目标「丙」不存在', undefined, '重命名失败', '重命名失败: 目标「丙」不存在', undefined, 'error', false],
    ['conflict', '目标「乙」已存在', undefined, '创建失败', '创建失败: 目标「乙」已存在', undefined, 'error', false],
    ['out_of_range', '文件名过长: 2025-03-01-很长.md', undefined, '保存失败', '保存失败: 文件名过长: 2025-03-01-很长.md', undefined, 'error', false],
    ['corrupt', '文件损坏（解析失败）: /w/.system/todos.json', undefined, '加载失败', '加载失败: 文件损坏（解析失败）: /w/.system/todos.json', FILES, 'error', false],
    ['io_error', 'IO 错误: No space left on device', undefined, '保存失败', '保存失败: IO 错误: No space left on device', FILES, 'error', false],
    ['cancelled', 'AI 报告生成已取消', undefined, undefined, 'AI 报告生成已取消', undefined, 'info', false],
    ['internal', 'command x failed: cannot start a worker thread', undefined, undefined, 'command x failed: cannot start a worker thread', GENERAL, 'error', false],
    ['unknown', 'disk full', undefined, '保存失败', '保存失败: disk full', undefined, 'error', false],
    // The page's own failure: a refusal in its words, whatever they name; no hint.
    ['page', 'AI 整理结果无法显示: 页面出错', undefined, undefined, 'AI 整理结果无法显示: 页面出错', undefined, 'error', false],
    ['page', 'AI 整理失败', undefined, undefined, 'AI 整理失败', undefined, 'error', false],
  ]

  it('has a row for every kind the program names, and the page’s own', () => {
    expect(new Set(rows.map(([kind]) => kind))).toEqual(new Set([...ERROR_KINDS, 'page']))
  })

  it.each(rows)('%s: %s — the toast shows the steps and the kind’s hint', async (kind, text, steps, step, title, hint, level, retry) => {
    const again = vi.fn()
    // The page's own failure is a text handed over as it is; the core's, a rejection.
    const cause = kind === 'page' ? text : core(kind, text, steps)
    expect(errorAdvice(failureOf(cause, step))).toEqual(hint === undefined ? { level, title, retry } : { level, title, hint, retry })
    render(<Toaster />)
    act(() => {
      if (kind === 'page') notify.error(text, { duration: Infinity, retry: again })
      else if (step === undefined) notify.error(text, { duration: Infinity, retry: again, cause, steps })
      else notify.failure(step, cause, { duration: Infinity, retry: again })
    })
    const item = (await findToastText(title)).closest('[data-sonner-toast]') as HTMLElement
    expect(item.getAttribute('data-type')).toBe(level)
    const description = item.querySelector('[data-description]')?.textContent ?? undefined
    expect(description).toBe(hint)
    expect(within(item).queryByRole('button', { name: '重试' }) !== null).toBe(retry)
    if (retry) {
      act(() => within(item).getByRole('button', { name: '重试' }).click())
      expect(again).toHaveBeenCalledTimes(1)
    }
  })

  it('the same words get the advice of their kind', () => {
    const steps = ['AI 整理失败', '文件损坏（解析失败）: /w/.system/draft.md']
    expect(errorToastText({ text: steps.join(': '), steps, kind: 'corrupt' }).hint).toBe(FILES)
    expect(errorToastText({ text: steps.join(': '), steps, kind: 'unavailable' }).hint).toBe(AI)
  })

  it('a refusal the user can act on keeps its whole instruction, with no hint to try again', async () => {
    render(<Toaster />)
    await deleteTopic(testTransport, '/w', { nodeId: 't1', name: '材料计算', recordCount: 3 })
    const said = '主题「材料计算」还有 3 条记录，请先在卡片菜单选「移到未分类」清空后再删除'
    const item = (await findToastText(said)).closest('[data-sonner-toast]') as HTMLElement
    expect(item.querySelector('[data-description]')).toBeNull()
    expect(item.textContent).not.toContain('重试')
    // Its title is not clamped to fewer lines than its words take.
    expect(item.querySelector('[data-title]')?.className).toContain('line-clamp-4')
  })
})

describe('which toasts offer 复制', () => {
  it('a failure does, a success or a note does not', async () => {
    render(<Toaster />)
    act(() => {
      notify.success('已创建目标「材料计算」', { duration: Infinity })
      notify.success('已打开工作区: Goals WS', { duration: Infinity })
      notify.message('近 14 天无值得推荐的新主题', { duration: Infinity })
      notify.info('已是最新版本', { duration: Infinity })
      notify.warning('月度已生成，周回顾 2/3 成功，1 份失败', { duration: Infinity })
      notify.error('保存失败: disk full', { duration: Infinity })
    })
    const copyOf = async (text: string) => {
      const item = (await findToastText(text)).closest('[data-sonner-toast]') as HTMLElement
      return item.querySelector('[data-button]')?.textContent ?? null
    }
    expect(await copyOf('已创建目标「材料计算」')).toBeNull()
    expect(await copyOf('已打开工作区: Goals WS')).toBeNull()
    expect(await copyOf('近 14 天无值得推荐的新主题')).toBeNull()
    expect(await copyOf('已是最新版本')).toBeNull()
    expect(await copyOf('月度已生成，周回顾 2/3 成功，1 份失败')).toBe('复制')
    expect(await copyOf('保存失败: disk full')).toBe('复制')
    // Gone (timers and all) before the test ends.
    act(() => toast.dismiss())
    await waitFor(() => expect(document.querySelector('[data-sonner-toast]')).toBeNull())
  })
})

describe('an error inside a sentence (notify.withCause)', () => {
  const dump =
    'AI 整理失败: AI 调用失败: AI 的回复无法读取。重试一次后仍不是可用的 JSON。第一次：bad json；第一次回复的开头：{"api_key":"sk-1234"} /home/u/.config'
  const unreadable = core('unavailable', dump, ['AI 整理失败', 'AI 调用失败', 'AI 的回复无法读取'])
  const sentence = (cause: string) => `AI 整理不可用（${cause}），已用本地标题，可稍后重新整理。`

  it('shows the sentence around the short form with what to do; copies and logs the whole', async () => {
    const writeText = vi.fn(async () => {})
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true })
    const logged: string[] = []
    const off = addErrorLog((t) => logged.push(t))
    vi.spyOn(console, 'error').mockImplementation(() => {})
    render(<Toaster />)
    act(() => {
      notify.withCause('warning', sentence, unreadable, { duration: Infinity })
    })
    const item = (await screen.findByText(sentence('AI 调用失败: AI 的回复无法读取'))).closest('[data-sonner-toast]') as HTMLElement
    expect(item).toHaveTextContent(AI)
    expect(item.textContent).not.toMatch(/第一次|sk-1234|\.config/)
    act(() => within(item).getByRole('button', { name: '复制' }).click())
    expect(writeText).toHaveBeenCalledWith(sentence(dump))
    expect(logged).toEqual([sentence(dump)])
    off()
    vi.mocked(console.error).mockRestore()
    // The copy confirmation's own timer ends before the test does.
    await screen.findByText('已复制到剪贴板')
    await waitFor(() => expect(screen.queryByText('已复制到剪贴板')).toBeNull())
  })

  // The sentence says what failed: the cause keeps the end of the steps, whole: the
  // status a service answered, that it was not reached, that it did not answer in
  // time; the sentence takes three lines at most.
  it.each([
    ['an HTTP 500', core('unavailable', 'AI 整理失败: AI 调用失败: HTTP 500 Internal Server Error: <html>oops</html>', ['AI 整理失败', 'AI 调用失败', 'HTTP 500 Internal Server Error']), 'AI 调用失败: HTTP 500 Internal Server Error'],
    [
      'a provider that is down',
      core('unavailable', 'AI 整理失败: AI 调用失败: 请求 http://127.0.0.1:9/api/chat 失败: 无法连接: Failed to connect to 127.0.0.1 port 9 after 0 ms', ['AI 整理失败', 'AI 调用失败', '请求 http://127.0.0.1:9/api/chat 失败', '无法连接']),
      '请求 http://127.0.0.1:9/api/chat 失败: 无法连接',
    ],
    [
      'a provider far away that is down',
      core('unavailable', 'AI 整理失败: AI 调用失败: 请求 https://api.deepseek.com/chat/completions 失败: 无法连接: x', ['AI 整理失败', 'AI 调用失败', '请求 https://api.deepseek.com/chat/completions 失败', '无法连接']),
      '无法连接',
    ],
    ['a time-out', core('unavailable', 'AI 整理失败: AI 调用失败: AI 请求超时（30 秒）', ['AI 整理失败', 'AI 调用失败', 'AI 请求超时（30 秒）']), 'AI 调用失败: AI 请求超时（30 秒）'],
  ])('%s', async (_, e, cause) => {
    render(<Toaster />)
    act(() => {
      notify.withCause('warning', sentence, e, { duration: Infinity })
    })
    const title = await findToastText(sentence(cause))
    expect(title.scrollHeight).toBeLessThanOrEqual(title.clientHeight + 1)
    expect(title.className).toContain('line-clamp-3')
  })

  it('a failure made from a late answer shows no toast of any kind', () => {
    const before = toast.getHistory().length
    const late = new CommandError('late_reply', LATE_REPLY)
    notify.error(`保存失败: ${LATE_REPLY}`, { cause: late })
    notify.failure('保存失败', late)
    notify.warning(`x（${LATE_REPLY}）`, { cause: late })
    notify.withCause('warning', sentence, late)
    notify.error('抽取失败', { copyValue: LATE_REPLY, cause: late })
    expect(toast.getHistory().length).toBe(before)
    expect(shortCause(failureOf(unreadable))).toBe('AI 整理失败: AI 调用失败: AI 的回复无法读取')
  })
})

describe('names quoted in toasts', () => {
  const RLO = '\u202e'
  // Each case: how the toast is shown, its text, and the names that must each stand in a <bdi> of their own.
  const cases: [string, () => void, string, string[]][] = [
    ['a success naming a topic', () => notify.success(`已创建主题「周报${RLO}草稿」`), `已创建主题「周报${RLO}草稿」`, [`周报${RLO}草稿`]],
    ['a rename naming two', () => notify.success(`已重命名「甲${RLO}」→「乙」`), `已重命名「甲${RLO}」→「乙」`, [`甲${RLO}`, '乙']],
    [
      "the core's refusal naming a goal",
      () => notify.error(`保存失败: 目标「论文${RLO}终稿」已存在`),
      `保存失败: 目标「论文${RLO}终稿」已存在`,
      [`论文${RLO}终稿`],
    ],
    ['a warning naming a file', () => notify.warning(`「a${RLO}b.md」未能读取`), `「a${RLO}b.md」未能读取`, [`a${RLO}b.md`]],
  ]
  it.each(cases)('%s isolates each name in its direction', async (_, show, text, names) => {
    render(<Toaster />)
    act(show)
    const title = await waitFor(() => {
      const el = [...document.querySelectorAll('[data-sonner-toast] [data-title]')].find((t) => t.textContent === text)
      expect(el).toBeDefined()
      return el!
    })
    expect([...title.querySelectorAll('bdi')].map((b) => b.textContent)).toEqual(names)
  })

  it('copies the text as written', async () => {
    const writeText = vi.fn(async () => {})
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true })
    render(<Toaster />)
    act(() => {
      notify.error(`删除失败: 主题「X${RLO}Y」仍有记录关联`)
    })
    const copy = await screen.findByRole('button', { name: '复制' })
    act(() => copy.click())
    expect(writeText).toHaveBeenCalledWith(`删除失败: 主题「X${RLO}Y」仍有记录关联`)
  })
})
