// What must stay readable and reachable in the browser, where fonts, flex boxes and
// fixed boxes take effect: the AI suggestion rows, the editor's action row in a small
// window, and the controls of the pages under the AI task panel.
const pad = (n) => String(n).padStart(2, '0')
const dateText = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`
const zero = { initiative: 0, focus: 0, persistence: 0, affect: 0, reflection: 0 }

export default async function ({ test, check, freshPage, openWorkspace, invoke, useFakeAi, fake, newFolder, shot, light, dark }) {
  const ws = newFolder('Fit WS')
  const today = dateText(new Date())
  const save = (date, time, title, topics = []) =>
    invoke('save_record', {
      root: ws,
      skipClearDraft: true,
      record: { date, time, title, content: `${title}的过程与结果`, ratings: zero, goal: null, topics, filename: '' },
    })
  await save(today, '08:00', '相图计算', ['科研/相图'])
  await save(today, '09:00', '跨年记录', [])
  await invoke('create_goal', { root: ws, name: '博士论文' })
  await useFakeAi(ws)

  // How a suggestion row shows `target`: whether its text is clipped by a box that
  // hides overflow (a cut line), and which tooltips the row carries.
  const rowShows = (page, target) =>
    page
      .locator('label')
      .filter({ hasText: target })
      .first()
      .evaluate((label, target) => {
        const walker = document.createTreeWalker(label, NodeFilter.SHOW_TEXT)
        let node
        while ((node = walker.nextNode()) && !node.textContent.includes(target));
        if (!node) return { found: false }
        const range = document.createRange()
        range.selectNodeContents(node)
        const rects = [...range.getClientRects()]
        let clipped = false
        for (let box = node.parentElement; box && box !== label.parentElement; box = box.parentElement) {
          if (getComputedStyle(box).overflowX === 'visible') continue
          const b = box.getBoundingClientRect()
          if (rects.some((r) => r.right > b.right + 0.5 || r.left < b.left - 0.5)) clipped = true
        }
        return { found: true, clipped, tooltips: [...label.querySelectorAll('[title]')].map((e) => e.getAttribute('title')) }
      }, target)

  // A day with 30 records, for the editor in a small window.
  const full = new Date()
  full.setDate(full.getDate() - 2)
  const fullDay = dateText(full)
  for (let i = 0; i < 30; i++) await save(fullDay, `${pad(8 + Math.floor(i / 4))}:${pad((i % 4) * 15)}`, `第 ${i + 1} 条记录`)

  for (const [storage, scheme] of [
    [light, 'light'],
    [dark, 'dark'],
  ]) {
    await test(`fit (${scheme}): at 900 × 600 a long text leaves the editor's action row and part of the day's list in the window`, async () => {
      const page = await freshPage(storage, { width: 900, height: 600 })
      await openWorkspace(page, ws)
      await page.getByTitle('跳到指定日期（可跳到尚无记录的日期）').fill(fullDay)
      await page.locator('[data-record-filename]').nth(29).waitFor()
      await page.getByTitle('为该天添加记录').click()
      const text = page.getByPlaceholder(`记录 ${fullDay} 这一天做的事…`)
      await text.fill(Array.from({ length: 30 }, (_, i) => `第 ${i + 1} 行`).join('\n'))
      const m = await page.evaluate(() => {
        const panel = document.querySelector('[data-testid="day-records"]').getBoundingClientRect()
        const list = document.querySelector('[data-testid="day-records"] [data-slot="scroll-area"]').getBoundingClientRect()
        const save = [...document.querySelectorAll('[data-testid="record-editor"] button')].find((b) => b.textContent.trim() === '保存')
        const status = document.querySelector('footer, [data-status-bar]')?.getBoundingClientRect()
        return {
          panelBottom: panel.bottom,
          windowHeight: innerHeight,
          listHeight: list.height,
          rowBottom: save.getBoundingClientRect().bottom,
          statusTop: status?.top ?? innerHeight,
        }
      })
      await shot(page, `fit-editor-900x600-${scheme}.png`)
      check(m.rowBottom <= m.panelBottom + 0.5 && m.rowBottom <= m.statusTop + 0.5, `the action row ends inside the panel: ${JSON.stringify(m)}`)
      check(m.listHeight >= 80, `part of the list stays in view: ${JSON.stringify(m)}`)
      await page.context().close()
    })

    await test(`fit (${scheme}): a records-to-topics row shows the suggested topic whole, the long file name cut with its name as tooltip`, async () => {
      const filename = '2025-12-31-跨年记录A-年终总结与来年计划的长文件名.md'
      const topicName = 'AB 项目/年度总结与计划'
      fake.reset()
      fake.push({ text: JSON.stringify([{ filename, topicName, confidence: 0.9, reason: '记录写的是 AB 项目的年终总结' }]) })
      // The later batches of unclassified records find nothing.
      fake.setFallback({ text: '[]' })
      // A pinned topic, for the picture of the pinned row.
      const pinned = (await invoke('get_topic_board', { root: ws })).topics[0].nodeId
      const pinKey = `board_pinned_${ws.replace(/[^A-Za-z0-9]/g, '_')}`
      const page = await freshPage({ ...storage, board_onboarded: '1', [pinKey]: JSON.stringify([pinned]) })
      await openWorkspace(page, ws)
      await page.getByTitle('看板', { exact: true }).click()
      await page.locator('[data-pinned]').waitFor()
      await page.getByRole('button', { name: 'AI 推荐分类' }).click()
      await page.getByText('共 1 条建议（按置信度排序）').waitFor()
      const m = await rowShows(page, topicName)
      await shot(page, `fit-board-classify-${scheme}.png`)
      check(m.found && !m.clipped, `the suggested topic is shown whole: ${JSON.stringify(m)}`)
      check(m.tooltips.includes(filename), `the file name is a tooltip: ${JSON.stringify(m.tooltips)}`)
      await page.context().close()
    })

    await test(`fit (${scheme}): a topics-to-goals row shows the suggested goal whole`, async () => {
      const topicName = '科研/相图'
      const goalName = '博士论文：相图计算与实验对照的完整章节'
      fake.reset()
      fake.push({ text: JSON.stringify([{ topicName, goalName, confidence: 0.8, reason: '相图是论文的核心章节' }]) })
      const page = await freshPage(storage)
      await openWorkspace(page, ws)
      await page.getByTitle('目标', { exact: true }).click()
      await page.getByRole('button', { name: 'AI 推荐归目标' }).click()
      await page.getByText('共 1 条建议（按置信度排序）').waitFor()
      const m = await rowShows(page, goalName)
      await shot(page, `fit-goals-classify-${scheme}.png`)
      check(m.found && !m.clipped, `the suggested goal is shown whole: ${JSON.stringify(m)}`)
      check(m.tooltips.includes(topicName), `the topic name is a tooltip: ${JSON.stringify(m.tooltips)}`)
      await page.context().close()
    })
  }
}
