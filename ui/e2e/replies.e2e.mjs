// Answers that come after their workspace was closed, against the real core: the
// AI is slow (the fake model answers only when the test releases it), the user
// closes the workspace meanwhile, and the welcome page shows nothing of the answer.

const pad = (n) => String(n).padStart(2, '0')
const zero = { initiative: 0, focus: 0, persistence: 0, affect: 0, reflection: 0 }
const insight = JSON.stringify({
  pattern: '本月主线：相图计算。',
  suggestion: '继续。',
  efficiencyNote: '稳定。',
  sections: [{ title: '主要进展', content: '完成了相图计算。' }],
})

export default async function ({ test, check, freshPage, openWorkspace, invoke, useFakeAi, fake, newFolder, settled, shot, light, dark }) {
  const ws = newFolder('Replies WS')
  const now = new Date()
  const today = `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`
  const month = today.slice(0, 7)
  for (const [time, title] of [
    ['09:00', '相图计算'],
    ['10:00', '文献综述'],
  ])
    await invoke('save_record', {
      root: ws,
      skipClearDraft: true,
      record: { date: today, time, title, content: `${title}：今天完成的部分`, ratings: zero, goal: null, topics: [], filename: '' },
    })
  await useFakeAi(ws)
  // A monthly report, so the board can extract key topics.
  fake.reset()
  fake.setFallback({ text: insight })
  await invoke('ai_generate_report', { root: ws, kind: 'monthly', period: month })

  /** Queues one slow model answer: `asked` resolves when the request arrives, `release(reply)` answers it. */
  function slowAnswer() {
    let release
    let markAsked
    const asked = new Promise((r) => (markAsked = r))
    const answered = new Promise((r) => (release = r))
    fake.reset()
    fake.setFallback((body) => {
      markAsked(body)
      return answered
    })
    return { asked, release }
  }

  const flows = [
    { page: '目标', button: 'AI 推荐主题', texts: ['近 14 天无值得推荐的新主题', '推荐失败'] },
    { page: '看板', button: '提取关键主题', texts: ['暂无跨月关键主题可提取', '提取失败'] },
  ]
  const replies = [
    ['an empty answer', { text: '[]' }],
    ['a failure', { status: 500, error: 'model overloaded' }],
  ]
  for (const flow of flows) {
    for (const [what, reply] of replies) {
      await test(`${flow.button}: ${what} after 关闭 shows nothing on the welcome page`, async () => {
        const { asked, release } = slowAnswer()
        const page = await freshPage({ ...(reply.status ? light : dark), board_onboarded: '1' })
        await openWorkspace(page, ws)
        await page.getByTitle(flow.page, { exact: true }).click()
        const button = page.getByRole('button', { name: flow.button })
        await button.waitFor()
        await page.waitForFunction((name) => [...document.querySelectorAll('button')].some((b) => b.textContent?.trim() === name && !b.disabled), flow.button)
        await button.click()
        await asked
        await page.getByTitle('关闭当前工作区（回到欢迎页）').click()
        await page.getByRole('button', { name: '打开 / 新建工作区…' }).waitFor()
        release(reply)
        // The answer has come back to the page and been handled once nothing is in flight.
        await settled(page)
        const toasts = await page.locator('[data-sonner-toast]').allTextContents()
        check(
          toasts.every((t) => t.startsWith('已打开工作区')),
          `the welcome page shows only the open toast, got ${JSON.stringify(toasts)}`,
        )
        for (const text of flow.texts) check((await page.getByText(text).count()) === 0, `"${text}" is not shown`)
        if (flow.button === 'AI 推荐主题') await shot(page, `welcome-after-late-${reply.status ? 'failure-light' : 'answer-dark'}.png`)
        await page.context().close()
      })
    }
  }
}
