// The AI task panel against the real core: with a failed task shown it sits right
// under the title bar and lies over no control of the journal's day, month and year
// views or of the settings overlay; with the pointer on it, it opens to its list.
const pad = (n) => String(n).padStart(2, '0')
const zero = { initiative: 0, focus: 0, persistence: 0, affect: 0, reflection: 0 }

export default async function ({ test, check, freshPage, openWorkspace, invoke, useFakeAi, fake, newFolder, shot, light, dark }) {
  const ws = newFolder('Task Panel WS')
  const now = new Date()
  const today = `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`
  for (let i = 0; i < 3; i++)
    await invoke('save_record', {
      root: ws,
      skipClearDraft: true,
      record: { date: today, time: `0${i + 7}:00`, title: `记录 ${i + 1}`, content: '过程与结果', ratings: zero, goal: null, topics: [], filename: '' },
    })
  await useFakeAi(ws)

  // Every control shown on the page whose box meets the panel's box.
  const covered = (page) =>
    page.evaluate(() => {
      const panel = document.querySelector('[aria-label="LLM 任务进度"]')
      if (!panel) return { panel: null, hits: [] }
      const p = panel.getBoundingClientRect()
      const controls = [...document.querySelectorAll('button, input, select, textarea, a[href], [role="button"], [role="checkbox"], [role="slider"], [role="tab"]')]
      const hits = controls
        .filter((el) => !panel.contains(el))
        .filter((el) => {
          const r = el.getBoundingClientRect()
          if (r.width === 0 || r.height === 0 || getComputedStyle(el).visibility === 'hidden') return false
          return r.left < p.right && r.right > p.left && r.top < p.bottom && r.bottom > p.top
        })
        .map((el) => (el.getAttribute('aria-label') || el.getAttribute('title') || el.textContent || el.tagName).trim().slice(0, 30))
      return { panel: { top: p.top, right: innerWidth - p.right, height: p.height }, hits }
    })

  for (const [storage, scheme] of [
    [light, 'light'],
    [dark, 'dark'],
  ]) {
    await test(`task panel (${scheme}): with a failed task it lies over no control of the journal views, the settings or the other pages`, async () => {
      fake.reset()
      fake.setFallback({ text: 'not json' })
      const page = await freshPage(storage)
      await openWorkspace(page, ws)
      await page.getByRole('treeitem', { name: `${now.getMonth() + 1} 月` }).click()
      await page.getByTestId('month-view').waitFor()
      await page.getByRole('button', { name: '生成本月总结' }).click()
      const panel = page.getByRole('status', { name: 'LLM 任务进度' })
      await panel.locator('[data-run-id]').first().waitFor({ state: 'attached' })
      await page.getByRole('button', { name: '生成本月总结' }).and(page.locator(':enabled')).waitFor()
      await page.mouse.move(700, 600)

      const views = [
        ['month', async () => page.getByTestId('month-view').waitFor()],
        ['year', async () => {
          await page.getByRole('treeitem', { name: `${now.getFullYear()} 年` }).click()
          await page.getByTestId('year-view').waitFor()
        }],
        ['day', async () => {
          await page.getByTitle('回到今天').click()
          await page.getByTestId('day-records').waitFor()
        }],
        ['settings', async () => {
          await page.getByTitle('设置').click()
          await page.getByRole('button', { name: '关闭设置' }).waitFor()
        }],
        ...[
          ['goals', '目标', 'goal'],
          ['board', '看板', 'board'],
          ['graph', '图谱', 'graph'],
          ['todo', '待办', 'todo'],
        ].map(([name, rail, id]) => [
          name,
          async () => {
            if (await page.getByRole('button', { name: '关闭设置' }).count()) await page.getByRole('button', { name: '关闭设置' }).click()
            await page.getByTitle(rail, { exact: true }).click()
            await page.locator(`[data-page="${id}"]`).waitFor()
          },
        ]),
      ]
      for (const [name, show] of views) {
        await show()
        await page.mouse.move(700, 600)
        const m = await covered(page)
        await shot(page, `taskpanel-${name}-${scheme}.png`)
        check(m.panel, `the panel is shown on the ${name} view`)
        check(Math.abs(m.panel.top - 36) <= 1 && Math.abs(m.panel.right - 12) <= 1, `the panel is 36 px from the top and 12 px from the right: ${JSON.stringify(m.panel)}`)
        check(m.hits.length === 0, `on the ${name} view the panel covers ${JSON.stringify(m.hits)}`)
      }
      // Folded (at rest, and folded on purpose) its header still tells that a run failed.
      const failures = panel.getByRole('img', { name: /^\d+ 个任务失败$/ })
      check(await failures.isVisible(), 'the folded header shows the failed runs')
      await shot(page, `taskpanel-folded-failure-${scheme}.png`)
      await panel.getByRole('button', { name: '折叠' }).click()
      await page.mouse.move(700, 600)
      await panel.getByRole('button', { name: '展开' }).waitFor()
      check(await failures.isVisible(), 'the header folded on purpose shows the failed runs')
      await shot(page, `taskpanel-collapsed-failure-${scheme}.png`)
      await panel.getByRole('button', { name: '展开' }).click()
      // With the pointer on it, it opens to its list: the failed runs and 清空.
      await panel.hover()
      await panel.getByRole('img', { name: '失败' }).first().waitFor()
      await shot(page, `taskpanel-open-${scheme}.png`)
      await panel.getByRole('button', { name: '清空' }).click()
      await panel.waitFor({ state: 'detached' })
      await page.context().close()
    })
  }
}
