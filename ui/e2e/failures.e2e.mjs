// Failures as the user sees them, against the real core: an AI answer that cannot be
// read gives the core a long text holding the model's reply (here a fake key and a
// path). The toast of 一键整理, the message of the classification panel and the
// closing toasts of the month and year report runs show only what failed and what to
// do; the whole text is behind 详情 / 复制.

const pad = (n) => String(n).padStart(2, '0')
const zero = { initiative: 0, focus: 0, persistence: 0, affect: 0, reflection: 0 }
// Not JSON: the core's reader fails and quotes it.
const junk = 'Sure! api_key=sk-fake-0123456789 saved to /home/someone/.config/secret.toml'

export default async function ({ test, check, freshPage, openWorkspace, invoke, useFakeAi, fake, newFolder, shot, light, dark }) {
  const ws = newFolder('Failures WS')
  const now = new Date()
  const today = `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`
  for (let i = 0; i < 3; i++)
    await invoke('save_record', {
      root: ws,
      skipClearDraft: true,
      record: { date: today, time: `0${i + 7}:00`, title: `未分类记录 ${i + 1}`, content: '过程与结果', ratings: zero, goal: null, topics: [], filename: '' },
    })
  // A topic that holds a record: deleting it is refused.
  await invoke('save_record', {
    root: ws,
    skipClearDraft: true,
    record: { date: today, time: '10:00', title: '相图计算记录', content: '过程与结果', ratings: zero, goal: null, topics: ['相图计算'], filename: '' },
  })
  await useFakeAi(ws)
  const leaks = (text) => /sk-fake|\.config|complete_json|raw_first|first_err/.test(text)

  for (const [storage, scheme] of [
    [light, 'light'],
    [dark, 'dark'],
  ]) {
    await test(`failures (${scheme}): AI 推荐分类 and 一键整理 show the short form; the whole text is behind 详情 / 复制`, async () => {
      fake.reset()
      fake.setFallback({ text: junk })
      const page = await freshPage({ ...storage, board_onboarded: '1' })
      await openWorkspace(page, ws)

      await page.getByTitle('看板', { exact: true }).click()
      await page.getByRole('button', { name: 'AI 推荐分类' }).click()
      const note = page.locator('[data-panel-failure]')
      await note.waitFor()
      const shown = await note.innerText()
      check(!leaks(shown), `the panel shows no dump: ${JSON.stringify(shown)}`)
      check(/请稍后重试|设置 → AI 模型/.test(shown), `the panel says what to do: ${JSON.stringify(shown)}`)
      await shot(page, `board-classify-failure-${scheme}.png`)
      await note.getByRole('button', { name: '详情' }).click()
      const whole = await note.locator('pre').innerText()
      check(whole.includes('sk-fake-0123456789'), `详情 holds the whole text: ${JSON.stringify(whole)}`)
      await shot(page, `board-classify-failure-details-${scheme}.png`)

      await page.getByTitle('日志', { exact: true }).click()
      await page.getByPlaceholder('记录今天做的事…').fill('今天完成了相图计算，整理了文献')
      await page.getByRole('button', { name: /一键整理/ }).click()
      const toast = page.locator('[data-sonner-toast]').filter({ hasText: 'AI 整理不可用（' })
      await toast.waitFor()
      const said = await toast.innerText()
      check(!leaks(said), `the toast shows no dump: ${JSON.stringify(said)}`)
      check(said.includes('已用本地标题，可稍后重新整理。'), `the toast keeps its sentence: ${JSON.stringify(said)}`)
      check((await toast.getByRole('button', { name: '复制' }).count()) === 1, 'the whole text is behind 复制')
      await shot(page, `journal-organize-failure-${scheme}.png`)
      await page.context().close()
    })
  }

  // Whether a toast's title and description show to their last character (none is
  // clamped), and what they say.
  const toastShows = (toast) =>
    toast.evaluate((el) =>
      [...el.querySelectorAll('[data-title], [data-description]')].map((part) => ({
        text: part.textContent,
        whole: part.scrollHeight <= part.clientHeight + 1,
      })),
    )

  for (const [storage, scheme] of [
    [light, 'light'],
    [dark, 'dark'],
  ]) {
    await test(`failures (${scheme}): 一键整理 with a reply in prose, not in the wire format, an HTTP 500, the provider down: the cause in short, the model's settings to check`, async () => {
      const page = await freshPage(storage)
      await openWorkspace(page, ws)
      const cases = [
        ['prose', () => fake.setFallback({ text: '好的，我来帮你整理这条记录：今天完成了相图计算，并整理了相关文献，效果很好。' }), 'AI 调用失败: AI 的回复无法读取'],
        // An unreadable reply is the provider's fault, not the workspace's files.
        ['html', () => fake.setFallback({ raw: '<html>not json' }), 'AI 调用失败: 无法识别的 AI 回复'],
        ['http500', () => fake.setFallback({ status: 500, error: 'boom' }), 'AI 调用失败: HTTP 500 Internal Server Error'],
        [
          'down',
          () => invoke('write_agent_config', { path: ws, patch: { useGlobal: false, provider: 'ollama', model: 'fake-model', apiBase: 'http://127.0.0.1:9' } }),
          '请求 http://127.0.0.1:9/api/chat 失败: 无法连接',
        ],
      ]
      for (const [name, arrange, cause] of cases) {
        fake.reset()
        await arrange()
        await page.getByPlaceholder('记录今天做的事…').fill('今天完成了相图计算，整理了文献')
        await page.getByRole('button', { name: /一键整理/ }).click()
        const toast = page.locator('[data-sonner-toast]').filter({ hasText: 'AI 整理不可用（' })
        await toast.waitFor()
        const parts = await toastShows(toast)
        await shot(page, `journal-organize-${name}-${scheme}.png`)
        check(parts.every((p) => p.whole), `${name}: every line shown whole: ${JSON.stringify(parts)}`)
        check(parts[0].text === `AI 整理不可用（${cause}），已用本地标题，可稍后重新整理。`, `${name}: the toast says ${JSON.stringify(parts[0].text)}`)
        check(parts[1]?.text === '请稍后重试，或检查「设置 → AI 模型」。', `${name}: the hint points to the model's settings: ${JSON.stringify(parts[1]?.text)}`)
        check(!parts.some((p) => leaks(p.text) || /complete_json|第一次/.test(p.text)), `${name}: no internal name or detail: ${JSON.stringify(parts)}`)
        await page.evaluate(() => document.querySelectorAll('[data-sonner-toast] button[aria-label="Close toast"]').forEach((b) => b.click()))
        await toast.waitFor({ state: 'detached' })
      }
      await useFakeAi(ws)
      await page.context().close()
    })

    await test(`failures (${scheme}): deleting a topic that holds records is refused with its whole instruction and no retry hint`, async () => {
      const page = await freshPage({ ...storage, board_onboarded: '1' })
      await openWorkspace(page, ws)
      await page.getByTitle('看板', { exact: true }).click()
      const remove = page.locator('[data-topic-tree]').getByRole('button', { name: '删除「相图计算」' })
      await remove.focus()
      await page.keyboard.press('Enter')
      const toast = page.locator('[data-sonner-toast]').filter({ hasText: '主题「相图计算」还有' })
      await toast.waitFor()
      const parts = await toastShows(toast)
      await shot(page, `board-delete-refused-${scheme}.png`)
      const said = '主题「相图计算」还有 1 条记录，请先在卡片菜单选「移到未分类」清空后再删除'
      check(parts.length === 1 && parts[0].text === said && parts[0].whole, `the whole instruction, shown whole, and nothing else: ${JSON.stringify(parts)}`)
      await page.context().close()
    })

    await test(`failures (${scheme}): 测试连接 on AI 模型, where the address is typed, says the provider is down`, async () => {
      await invoke('write_agent_config', { path: ws, patch: { useGlobal: false, provider: 'ollama', model: 'fake-model', apiBase: 'http://127.0.0.1:9' } })
      const page = await freshPage(storage)
      await openWorkspace(page, ws)
      await page.waitForFunction(() => document.querySelectorAll('[data-sonner-toast]').length === 0)
      await page.getByTitle('设置').click()
      await page.getByRole('heading', { name: 'AI 模型' }).waitFor()
      await page.getByRole('button', { name: '工作区', exact: true }).click()
      await page.getByLabel('API Base').waitFor()
      await page.getByRole('button', { name: '测试连接' }).click()
      const result = page.getByText(/^✗ /)
      await result.waitFor()
      const shown = await result.innerText()
      check(shown.includes('无法连接'), `the outcome names the cause: ${JSON.stringify(shown)}`)
      await shot(page, `settings-model-test-down-${scheme}.png`)
      await useFakeAi(ws)
      await page.context().close()
    })

    await test(`failures (${scheme}): a refused month run and year run say why in short, the reports stay as they were`, async () => {
      fake.reset()
      fake.setFallback({ text: junk })
      const page = await freshPage(storage)
      await openWorkspace(page, ws)
      await page.getByRole('treeitem', { name: `${now.getMonth() + 1} 月` }).click()
      await page.getByTestId('month-view').waitFor()
      await page.getByRole('button', { name: '生成本月总结' }).click()
      const monthToast = page.locator('[data-sonner-toast]').filter({ hasText: '生成失败：月度与各周回顾均未成功' })
      await monthToast.waitFor()
      const monthSaid = await monthToast.innerText()
      check(!leaks(monthSaid), `the month toast shows no dump: ${JSON.stringify(monthSaid)}`)
      check(monthSaid.includes('月度总结生成失败'), `the month toast names the failed step: ${JSON.stringify(monthSaid)}`)
      check(/请稍后重试|设置 → AI 模型/.test(monthSaid), `the month toast says what to do: ${JSON.stringify(monthSaid)}`)
      check(await page.getByText('本月工作主线').isVisible(), 'the rule-based summary is still shown')
      check(await page.getByRole('button', { name: '生成本月总结' }).isEnabled(), 'the run has ended')
      await shot(page, `journal-month-run-failure-${scheme}.png`)

      await page.getByRole('treeitem', { name: `${now.getFullYear()} 年` }).click()
      await page.getByTestId('year-view').waitFor()
      // The task list of the month run lies over the card's button.
      await page.getByRole('status', { name: 'LLM 任务进度' }).getByRole('button', { name: '清空' }).click()
      await page.getByRole('button', { name: '生成年度总结' }).click()
      const yearToast = page.locator('[data-sonner-toast]').filter({ hasText: '年度总结生成失败' })
      await yearToast.waitFor()
      const yearSaid = await yearToast.innerText()
      check(!leaks(yearSaid), `the year toast shows no dump: ${JSON.stringify(yearSaid)}`)
      check(/AI 报告生成失败|AI 调用失败/.test(yearSaid), `the year toast says why: ${JSON.stringify(yearSaid)}`)
      check((await yearToast.getByRole('button', { name: '复制' }).count()) === 1, 'the whole text is behind 复制')
      check(await page.getByText('（暂无年度总结，生成后可在此查看）').isVisible(), 'no summary appears')
      await shot(page, `journal-year-run-failure-${scheme}.png`)
      await page.context().close()
    })
  }
}
