// The topic board against the real core: dragging cards, the card menu and
// keyboard, cleaning empty topics, and saving AI-drafted records.
import { pointerDrag, recordCalls } from './pointer.mjs'

const pad = (n) => String(n).padStart(2, '0')
const dateText = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`
const zero = { initiative: 0, focus: 0, persistence: 0, affect: 0, reflection: 0 }

export default async function ({ test, check, freshPage, openWorkspace, invoke, useFakeAi, fake, shot, newFolder, light, dark, waitUntil }) {
  const ws = newFolder('Board WS')
  const today = dateText(new Date())
  const save = (date, time, title, topics) =>
    invoke('save_record', {
      root: ws,
      skipClearDraft: true,
      record: { date, time, title, content: `${title}的过程与结果`, ratings: zero, goal: null, topics, filename: '' },
    })
  await save(today, '08:00', '相图计算', ['科研/相图'])
  await save(today, '09:00', '综述初稿', ['科研/综述'])
  // Enough unclassified records for the list to scroll.
  for (let i = 0; i < 14; i++) await save(today, `${10 + (i % 10)}:${pad(i * 3)}`, `未分类记录 ${i + 1}`, [])
  await invoke('create_topic', { root: ws, name: '空主题甲' })
  await invoke('create_topic', { root: ws, name: '空主题乙' })

  async function openBoard(storage) {
    const page = await freshPage({ ...storage, board_onboarded: '1' })
    const calls = recordCalls(page)
    await openWorkspace(page, ws)
    await page.getByTitle('看板', { exact: true }).click()
    await page.locator('[data-page="board"]').getByText(/共 \d+ 条记录/).waitFor()
    return { page, calls }
  }
  const unclassified = (page) => page.locator('[data-drop-zone="__unclassified__"]')
  const topicZone = (page) => page.locator('[data-drop-zone^="t_"]')

  await test('board: a 4 px release opens the record; a drag from 未分类 onto the topic links it', async () => {
    const { page, calls } = await openBoard(dark)
    await shot(page, 'board-dark.png')
    const first = unclassified(page).locator('[data-card]').first()
    const recordId = await first.getAttribute('data-card')
    const topicId = await topicZone(page).getAttribute('data-drop-zone')

    await pointerDrag(page, first, { to: topicZone(page) })
    await topicZone(page).locator(`[data-card="${recordId}"]`).waitFor()
    const link = calls.find((c) => c.cmd === 'update_edge')
    const want = { root: ws, edge: { id: `e_${recordId}_${topicId}`, from: recordId, to: topicId, weight: 1, source: 'user', confirmed: true } }
    check(JSON.stringify(link?.args) === JSON.stringify(want), `update_edge args: ${JSON.stringify(link?.args)}`)
    check((await page.locator('[data-page="board"]').count()) === 1, 'the click after a drop opens nothing')

    // Back to 未分类 unlinks it again.
    await pointerDrag(page, topicZone(page).locator(`[data-card="${recordId}"]`), { to: unclassified(page) })
    await unclassified(page).locator(`[data-card="${recordId}"]`).waitFor()
    check(calls.some((c) => c.cmd === 'delete_edge'), 'delete_edge sent')

    await pointerDrag(page, unclassified(page).locator('[data-card]').first(), { dx: 4, dy: 0 })
    await page.locator('[data-page="board"]').waitFor({ state: 'detached' })
    await page.context().close()
  })

  await test('board: holding a card in the bottom band scrolls the list without moving', async () => {
    const { page } = await openBoard(light)
    const list = unclassified(page).locator('[data-zone-scroll]')
    const box = await list.boundingBox()
    const card = unclassified(page).locator('[data-card]').first()
    const c = await card.boundingBox()
    await page.mouse.move(c.x + c.width / 2, c.y + c.height / 2)
    await page.mouse.down()
    await page.mouse.move(c.x + c.width / 2, c.y + c.height / 2 + 20, { steps: 2 })
    // Read before entering the band: on a slow machine the list may scroll a long way
    // while the pointer is still on its way there.
    const before = await list.evaluate((el) => el.scrollTop)
    check((await list.evaluate((el) => el.scrollHeight - el.clientHeight)) > before + 40, 'the list has room to scroll')
    await page.mouse.move(box.x + box.width / 2, box.y + box.height - 10, { steps: 4 })
    await waitUntil(async () => (await list.evaluate((el) => el.scrollTop)) > before + 40, 'the list scrolled on its own')
    await page.mouse.up()
    await page.context().close()
  })

  await test('board: keyboard focus walks the cards and Enter opens the card menu', async () => {
    const { page, calls } = await openBoard(dark)
    await page.locator('[data-topic-board]').click({ position: { x: 5, y: 5 } })
    await page.keyboard.press('j')
    const focused = await page.evaluate(() => document.activeElement?.getAttribute('data-card'))
    const firstId = await unclassified(page).locator('[data-card]').first().getAttribute('data-card')
    check(focused === firstId, `j focuses the first card (${focused} vs ${firstId})`)
    await page.keyboard.press('Enter')
    const menu = page.getByRole('menu')
    await menu.waitFor()
    await shot(page, 'board-card-menu-dark.png')
    // Escape in the new-topic field leaves the field only; the menu and the name stay.
    const newTopic = menu.getByRole('menuitem', { name: '新建主题…' })
    await newTopic.focus()
    await page.keyboard.press('Enter')
    const field = menu.getByPlaceholder('主题名（≤30 字）')
    await field.fill('待定主题')
    await field.press('Escape')
    await waitUntil(async () => (await field.count()) === 0, 'the field to close')
    check(await menu.isVisible(), 'the menu stays open after Escape in the field')
    check(await newTopic.evaluate((el) => el === document.activeElement), 'the focus is back on 新建主题…')
    await page.keyboard.press('Enter')
    check((await field.inputValue()) === '待定主题', 'the typed name is kept')
    await field.press('Escape')
    check(!calls.some((c) => c.cmd === 'create_topic'), 'no topic created')
    // Ticking keeps the menu open. The card then leaves 未分类 with the board's
    // refresh, taking its menu along, so what is watched is the menu's own state
    // while the card is still there (a tick that closed it would flip it at once).
    await page.locator('[data-card-menu-trigger][data-state="open"]').evaluate((el) => {
      window.__menuClosedByTick = false
      new MutationObserver(() => {
        if (el.isConnected && el.getAttribute('data-state') !== 'open') window.__menuClosedByTick = true
      }).observe(el, { attributes: true, attributeFilter: ['data-state'] })
    })
    await menu.getByRole('menuitemcheckbox', { name: /空主题甲/ }).click()
    await waitUntil(() => calls.some((c) => c.cmd === 'update_edge' && c.args.edge.from === firstId), 'linked from the menu')
    check(!(await page.evaluate(() => window.__menuClosedByTick)), 'the menu stays open after ticking')
    // The call was sent; the next test starts from the link it stores.
    const linked = (g) => {
      const topic = g.nodes.find((n) => n.type === 'topic' && n.name === '空主题甲')
      return topic && g.edges.some((e) => e.from === firstId && e.to === topic.id)
    }
    await waitUntil(async () => linked(await invoke('get_graph', { root: ws })), 'the link from the menu stored')
    await page.keyboard.press('Escape')
    await page.context().close()
  })

  await test('board: "清理空主题" deletes the empty topics after confirmation', async () => {
    // The menu test above linked one record to 空主题甲; make it empty again.
    const graph = await invoke('get_graph', { root: ws })
    const emptied = graph.nodes.find((n) => n.type === 'topic' && n.name === '空主题甲').id
    for (const e of graph.edges.filter((e) => e.to === emptied || e.from === emptied)) await invoke('delete_edge', { root: ws, edgeId: e.id })
    const { page } = await openBoard(light)
    await page.getByRole('button', { name: '清理空主题 2' }).click()
    await page.getByText('确定删除 2 个无记录主题？此操作不可撤销。').waitFor()
    await shot(page, 'board-confirm-light.png')
    await page.getByRole('button', { name: '确定' }).click()
    await page.getByText('已删除 2 个空主题').waitFor()
    const board = await invoke('get_topic_board', { root: ws })
    check(!board.topics.some((t) => t.name.startsWith('空主题')), `topics left: ${board.topics.map((t) => t.name)}`)
    await shot(page, 'board-light.png')
    await page.context().close()
  })

  await test('board: "全部保存为记录" saves one record per filled draft', async () => {
    await useFakeAi(ws)
    fake.reset()
    const earlier = new Date()
    earlier.setDate(earlier.getDate() - 3)
    const other = dateText(earlier)
    fake.push({
      text: JSON.stringify([
        { title: '补充相图实验', content: '在 800K 下补测两组样品', date: null, confidence: 0.82, rationale: '已有计算缺少实验对照' },
        { title: '整理计算数据', content: '把三次计算结果汇总成表', date: other, confidence: 0.6, rationale: '结果分散在多条记录' },
        { title: '', content: '没有标题的草稿', date: null, confidence: 0.3, rationale: '' },
      ]),
    })
    // A draft without a date is saved under the day of the save, which a run
    // near midnight may see change: the day is read again around the save.
    const dayOfSave = dateText(new Date())
    const before = {
      [dayOfSave]: (await invoke('list_records_by_date', { root: ws, date: dayOfSave })).length,
      [other]: (await invoke('list_records_by_date', { root: ws, date: other })).length,
    }
    const { page } = await openBoard(dark)
    await page.locator('[data-topic-tree]').getByTitle('科研/相图').click()
    await page.getByRole('button', { name: 'AI 生成工作记录' }).click()
    await page.getByText('草稿 3').waitFor()
    await shot(page, 'board-drafts-dark.png')
    await page.getByRole('button', { name: '全部保存为记录' }).click()
    await page.getByText('已为「科研/相图」生成 2 条工作记录').waitFor()
    const dayAfter = dateText(new Date())
    const savedOn = dayAfter === dayOfSave ? dayOfSave : (await invoke('list_records_by_date', { root: ws, date: dayAfter })).length ? dayAfter : dayOfSave
    const afterToday = await invoke('list_records_by_date', { root: ws, date: savedOn })
    const afterOther = await invoke('list_records_by_date', { root: ws, date: other })
    check(afterToday.length === (before[savedOn] ?? 0) + 1, `one new record on ${savedOn} (${afterToday.length})`)
    check(afterOther.length === before[other] + 1, `one new record on ${other} (${afterOther.length})`)
    const times = afterToday.map((r) => r.time)
    check(new Set(times).size === times.length, `distinct times today: ${times}`)
    const board = await invoke('get_topic_board', { root: ws })
    const topic = board.topics.find((t) => t.name === '科研/相图')
    check(['补充相图实验', '整理计算数据'].every((title) => topic.records.some((r) => r.title === title)), 'drafts filed under the topic')
    await page.context().close()
  })

  await test('board: the rename panel offers AI names and renames the topic', async () => {
    fake.reset()
    const reply = JSON.stringify([{ name: '相图实验', reason: '记录多为实验工作' }])
    fake.push({ text: reply }, { text: reply })
    for (const storage of [light, dark]) {
      const { page } = await openBoard(storage)
      await page.locator('[data-topic-tree]').getByTitle('科研/相图').click()
      await page.getByRole('button', { name: '重命名主题' }).click()
      await page.getByRole('button', { name: 'AI 重新生成名称' }).click()
      await page.getByText('AI 候选（点采用填入）：').waitFor()
      await shot(page, `board-rename-${storage === light ? 'light' : 'dark'}.png`)
      if (storage === dark) {
        await page.getByRole('button', { name: /相图实验/ }).click()
        await page.getByRole('button', { name: '保存', exact: true }).click()
        await page.getByText('已重命名「科研/相图」→「相图实验」').waitFor()
        const board = await invoke('get_topic_board', { root: ws })
        check(board.topics.some((t) => t.name === '相图实验'), `renamed: ${board.topics.map((t) => t.name)}`)
      }
      await page.context().close()
    }
  })
}
