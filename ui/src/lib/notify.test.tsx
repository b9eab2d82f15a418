import { act, render, screen, waitFor, within } from '@/test/render'
import { toast } from 'sonner'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { Toaster } from '@/components/ui/toaster'
import { CommandError, ERROR_KINDS, LATE_REPLY, type FailureKind } from './ipc'
import { addErrorLog, errorAdvice, errorToastText, notify, shortCause, withCopy } from './notify'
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

describe('error toasts', () => {
  const dump =
    '推荐目标失败: AI 推荐目标失败: AI 调用失败: complete_json failed after retry. first_err=invalid type: map, ' +
    'expected a sequence; second_err=missing field `goals`; raw_first={"goals":{"name":"x"}}'
  const general = '请稍后重试；详情可点「复制」查看。'
  const cases: [string, string, string, string | undefined][] = [
    ['doubled prefix and an English dump', dump, '推荐目标失败: AI 调用失败', '请稍后重试，或检查「设置 → AI 模型」。'],
    ['a short plain cause stays', '保存失败: disk full', '保存失败: disk full', undefined],
    ['a path stays', '打开工作区失败: 路径不存在: /nope', '打开工作区失败: 路径不存在: /nope', undefined],
    ['a cause that says what to do', '删除失败：主题仍有记录，请先移走', '删除失败：主题仍有记录，请先移走', undefined],
    ['a text with no Chinese', 'Tesselog host is not available', '操作失败', general],
    ['code marks end the chain', '写入失败: IO 错误: write_file_atomic: errno=13', '写入失败: IO 错误', general],
    ['a bare failure gets a hint', '年度总结生成失败', '年度总结生成失败', general],
  ]
  it.each(cases)('%s', (_, raw, title, hint) => {
    const kind = raw === dump ? 'unavailable' : 'page'
    expect(errorToastText(raw, kind)).toEqual(hint === undefined ? { title } : { title, hint })
  })

  it('a cause too wide for two lines is left out whole; only a first step with no sentence end is cut, with …', () => {
    expect(errorToastText('保存失败: ' + '很'.repeat(200), 'page')).toEqual({ title: '保存失败', hint: general })
    const { title } = errorToastText('很'.repeat(200), 'page')
    expect(title).toBe('很'.repeat(35) + '…')
  })

  // The core's texts end in sentences; a toast keeps whole steps and ends at a sentence's end.
  const shortForms: [string, string, FailureKind, string][] = [
    [
      'two unreadable replies: the first sentence, not the reply',
      '推荐目标失败: AI 推荐目标失败: AI 调用失败: AI 的回复无法读取。重试一次后仍不是可用的 JSON。第一次：expected value at line 1 column 1；第二次：expected value at line 1 column 1；第一次回复的开头：好的，以下是推荐：',
      'unavailable',
      '推荐目标失败: AI 调用失败: AI 的回复无法读取',
    ],
    [
      'a provider that is down: what failed and the request, whole, the steps between left out',
      "AI 整理失败: AI 调用失败: 请求 https://api.deepseek.com/chat/completions 失败: Failed to connect to api.deepseek.com port 443 after 3 ms: Couldn't connect to server",
      'unavailable',
      'AI 整理失败: 请求 https://api.deepseek.com/chat/completions 失败',
    ],
    [
      'a refusal in two sentences: the first that fits',
      '保存失败: 记录内容过长，请拆成几条较短的记录。也可以先保存一部分，再继续写下去，稍后合并成一条完整的记录。',
      'invalid_argument',
      '保存失败: 记录内容过长，请拆成几条较短的记录。',
    ],
  ]
  it.each(shortForms)('%s', (_, raw, kind, title) => {
    expect(errorToastText(raw, kind).title).toBe(title)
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
      notify.error(dump, { duration: Infinity, cause: new CommandError('unavailable', dump) })
    })
    const toastEl = (await screen.findByText('推荐目标失败: AI 调用失败')).closest('[data-sonner-toast]') as HTMLElement
    expect(toastEl).toHaveTextContent('请稍后重试，或检查「设置 → AI 模型」。')
    expect(toastEl.textContent).not.toMatch(/complete_json|raw_first|AI 推荐目标失败/)
    act(() => screen.getByRole('button', { name: '复制' }).click())
    expect(writeText).toHaveBeenCalledWith(dump)
    expect(logged).toEqual([dump])
    expect(consoleError).toHaveBeenCalledWith('[toast]', dump)
    off()
    consoleError.mockRestore()
    // The copy confirmation's own timer ends before the test does.
    await waitFor(() => expect(success).toHaveBeenCalledWith('已复制到剪贴板', { duration: 1200 }))
    success.mockRestore()
    await waitFor(() => expect(screen.queryByText('已复制到剪贴板')).toBeNull())
  })
})

describe('what a failure shows follows its kind', () => {
  const ai = '请稍后重试，或检查「设置 → AI 模型」。'
  const general = '请稍后重试；详情可点「复制」查看。'
  const files = '请检查工作区中的文件；详情可点「复制」查看。'
  const switchOn = '如需使用，请在「设置 → AI 行为」中开启。'
  const off = 'AI 整理失败: 「一键整理」未启用（设置 → AI 行为 → 关闭了 enable_organize）'
  const cases: [FailureKind, string, string, string | undefined, 'error' | 'warning' | 'info', boolean][] = [
    // kind, text, title, hint, toast, retry
    ['unavailable', '整理失败: AI 调用失败: HTTP 401 Unauthorized: Incorrect API key', '整理失败: AI 调用失败: HTTP 401 Unauthorized', ai, 'error', true],
    ['unavailable', 'AI 请求超时（30 秒）', 'AI 请求超时（30 秒）', ai, 'error', true],
    // A feature the user switched off is no outage: no AI hint and no 重试, but where to turn it on.
    ['disabled', off, '「一键整理」未启用（设置 → AI 行为 → 关闭了 enable_organize）', switchOn, 'info', false],
    ['disabled', '「提取关键主题」未启用（设置 → AI 行为 → 关闭了 enable_recommend）', '「提取关键主题」未启用（设置 → AI 行为 → 关闭了 enable_recommend）', switchOn, 'info', false],
    ['busy', '保存失败: IO 错误: Device or resource busy', '保存失败: IO 错误: Device or resource busy', '正忙，请稍后再试。', 'warning', true],
    ['invalid_argument', '保存失败: 标题不能为空', '保存失败: 标题不能为空', undefined, 'error', false],
    ['invalid_argument', '生成失败: 月报周期格式应为 YYYY-MM: "2025/13"', '生成失败: 月报周期格式应为 YYYY-MM: "2025/13"', undefined, 'error', false],
    ['not_found', '重命名失败: 目标「丙」不存在', '重命名失败: 目标「丙」不存在', undefined, 'error', false],
    ['conflict', '创建失败: 目标「乙」已存在', '创建失败: 目标「乙」已存在', undefined, 'error', false],
    ['out_of_range', '保存失败: 文件名过长: 2025-03-01-很长.md', '保存失败: 文件名过长: 2025-03-01-很长.md', undefined, 'error', false],
    ['corrupt', '加载失败: 文件损坏（解析失败）: /w/.system/todos.json: expected value', '加载失败: 文件损坏（解析失败）: /w/.system/todos.json', files, 'error', false],
    // A settings file with a syntax error and one with a value out of range are the same file problem.
    ['corrupt', '解析 .system/config.toml 失败: expected a table at line 1 column 1', '解析 .system/config.toml 失败: expected a table at line 1 column 1', files, 'error', false],
    ['corrupt', '解析 .system/config.toml 失败: invalid value: integer `70000`, expected u16 for key `debug.port` at line 2 column 8', '解析 .system/config.toml 失败: invalid value', files, 'error', false],
    ['io_error', '保存失败: IO 错误: No space left on device', '保存失败: IO 错误: No space left on device', files, 'error', false],
    ['cancelled', 'AI 报告生成已取消', 'AI 报告生成已取消', undefined, 'info', false],
    ['internal', 'command x failed: cannot start a worker thread', '操作失败', general, 'error', false],
    ['unknown', '保存失败: disk full', '保存失败: disk full', undefined, 'error', false],
    ['unknown', '年度总结生成失败', '年度总结生成失败', general, 'error', false],
    // The page's own failure: its words; naming AI gives it no AI hint.
    ['page', 'AI 整理结果无法显示: 页面出错', 'AI 整理结果无法显示: 页面出错', undefined, 'error', false],
    ['page', 'AI 整理失败', 'AI 整理失败', general, 'error', false],
  ]
  it.each(cases)('%s: %s', (kind, raw, title, hint, level, retry) => {
    expect(errorAdvice(raw, kind)).toEqual(hint === undefined ? { level, title, retry } : { level, title, hint, retry })
    expect(errorToastText(raw, kind)).toEqual(hint === undefined ? { title } : { title, hint })
  })

  it('has a row for every kind the program names, and the page’s own', () => {
    expect(new Set(cases.map(([kind]) => kind))).toEqual(new Set([...ERROR_KINDS, 'page']))
  })

  it('the same text gets the advice of its kind, whatever words it holds', () => {
    const raw = 'AI 整理失败: 文件损坏（解析失败）: /w/.system/draft.md: bad'
    expect(errorToastText(raw, 'corrupt').hint).toBe(files)
    expect(errorToastText('保存失败: IO 错误: write refused', 'unavailable').hint).toBe(ai)
  })

  it('a refusal shown as it is stays within two lines', () => {
    const { title } = errorToastText('保存失败: ' + '很'.repeat(200), 'invalid_argument')
    expect(title).toBe('保存失败: ' + '很'.repeat(29) + '…')
    expect(shortCause('保存失败: ' + '很'.repeat(200))).toBe('保存失败')
  })

  it('a toast takes the kind of the rejection handed over as its cause', async () => {
    render(<Toaster />)
    const retry = vi.fn()
    const busy = '写锁 /w/.system/write.lock 正被占用'
    const off = '「一键整理」未启用（设置 → AI 行为 → 关闭了 enable_organize）'
    act(() => {
      notify.error(`保存失败: ${busy}`, { duration: Infinity, retry, cause: new CommandError('busy', busy) })
      notify.error(`AI 整理失败: ${off}`, { duration: Infinity, retry, cause: new CommandError('disabled', off) })
      notify.error('保存失败: 页面自己的错误', { duration: Infinity, retry })
    })
    const locked = (await screen.findByText(`保存失败: ${busy}`)).closest('[data-sonner-toast]') as HTMLElement
    expect(locked.getAttribute('data-type')).toBe('warning')
    expect(locked).toHaveTextContent('正忙，请稍后再试。')
    act(() => within(locked).getByRole('button', { name: '重试' }).click())
    expect(retry).toHaveBeenCalledTimes(1)
    expect(within(locked).getByRole('button', { name: '复制' })).toBeInTheDocument()
    // A switched-off feature says where to turn it on, and offers no 重试.
    const switched = (await findToastText(off)).closest('[data-sonner-toast]') as HTMLElement
    expect(switched.getAttribute('data-type')).toBe('info')
    expect(switched).toHaveTextContent(switchOn)
    expect(switched.textContent).not.toContain(ai)
    expect(within(switched).queryByRole('button', { name: '重试' })).toBeNull()
    // The page's own failure offers no retry, only 复制.
    const own = (await screen.findByText('保存失败: 页面自己的错误')).closest('[data-sonner-toast]') as HTMLElement
    expect(own.getAttribute('data-type')).toBe('error')
    expect(within(own).queryByRole('button', { name: '重试' })).toBeNull()
    act(() => toast.dismiss())
    await waitFor(() => expect(document.querySelector('[data-sonner-toast]')).toBeNull())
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
    'AI 整理失败: AI 调用失败: complete_json failed after retry. first_err=bad json raw_first={"api_key":"sk-1234"} /home/u/.config'
  const sentence = (cause: string) => `AI 整理不可用（${cause}），已用本地标题，可稍后重新整理。`

  it('shows the sentence around the short form with what to do; copies and logs the whole', async () => {
    const writeText = vi.fn(async () => {})
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true })
    const logged: string[] = []
    const off = addErrorLog((t) => logged.push(t))
    vi.spyOn(console, 'error').mockImplementation(() => {})
    render(<Toaster />)
    act(() => {
      notify.withCause('warning', sentence, new CommandError('unavailable', dump), { duration: Infinity })
    })
    const item = (await screen.findByText('AI 整理不可用（AI 调用失败），已用本地标题，可稍后重新整理。')).closest(
      '[data-sonner-toast]',
    ) as HTMLElement
    expect(item).toHaveTextContent('请稍后重试，或检查「设置 → AI 模型」。')
    expect(item.textContent).not.toMatch(/complete_json|sk-1234|\.config/)
    act(() => within(item).getByRole('button', { name: '复制' }).click())
    expect(writeText).toHaveBeenCalledWith(sentence(dump))
    expect(logged).toEqual([sentence(dump)])
    off()
    vi.mocked(console.error).mockRestore()
    // The copy confirmation's own timer ends before the test does.
    await screen.findByText('已复制到剪贴板')
    await waitFor(() => expect(screen.queryByText('已复制到剪贴板')).toBeNull())
  })

  // The sentence says what failed: the cause keeps the end of the chain, whole, so
  // that the sentence fits the toast's two lines to its last character.
  it.each([
    ['two unreadable replies', 'AI 整理失败: AI 调用失败: AI 的回复无法读取。重试一次后仍不是可用的 JSON。第一次：expected value；第二次：expected value；第一次回复的开头：好的', 'AI 的回复无法读取'],
    ['a provider that is down', 'AI 整理失败: AI 调用失败: 请求 http://127.0.0.1:9/api/chat 失败: Failed to connect to 127.0.0.1 port 9 after 0 ms', 'AI 调用失败'],
    ['a time-out', 'AI 整理失败: AI 调用失败: AI 请求超时（30 秒）', 'AI 请求超时（30 秒）'],
  ])('%s', (_, raw, cause) => {
    const shown = vi.spyOn(notify, 'warning').mockReturnValue(0)
    notify.withCause('warning', sentence, new CommandError('unavailable', raw))
    expect(shown.mock.calls[0][0]).toBe(sentence(cause))
    shown.mockRestore()
  })

  it('a failure made from a late answer shows no toast of any kind', () => {
    const before = toast.getHistory().length
    const late = new CommandError('late_reply', LATE_REPLY)
    notify.error(`保存失败: ${LATE_REPLY}`, { cause: late })
    notify.warning(`x（${LATE_REPLY}）`, { cause: late })
    notify.withCause('warning', sentence, late)
    notify.error('抽取失败', { copyValue: LATE_REPLY, cause: late })
    expect(toast.getHistory().length).toBe(before)
    expect(shortCause(dump)).toBe('AI 整理失败: AI 调用失败')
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
