// The pages from the keyboard alone: what a drag does on the goal board, a focus
// ring on what has the focus, and the focus kept on the page (never dropped on the
// document's body) when a dialog, menu or overlay closes.
const pad = (n) => String(n).padStart(2, '0')
const zero = { initiative: 0, focus: 0, persistence: 0, affect: 0, reflection: 0 }

/** What has the focus, for messages; 'body' when nothing on the page has it. */
const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement
    if (!el || el === document.body) return 'body'
    return `<${el.tagName.toLowerCase()}> ${el.getAttribute('aria-label') ?? el.getAttribute('title') ?? el.textContent?.trim().slice(0, 20)}`
  })

/** Whether the focused element shows a ring: an outline or a box shadow drawn around it. */
const ringShown = (page) =>
  page.evaluate(() => {
    const el = document.activeElement
    if (!el || el === document.body) return false
    const s = getComputedStyle(el)
    return (s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) > 0) || (s.boxShadow !== 'none' && s.boxShadow !== '')
  })

export default async function ({ test, check, freshPage, openWorkspace, invoke, newFolder, light, dark, waitUntil }) {
  const ws = newFolder('Keyboard WS')
  const d = new Date()
  const today = `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`
  await invoke('create_goal', { root: ws, name: '博士论文' })
  for (const [time, title, topic] of [
    ['09:00', '相图计算', '相图'],
    ['10:00', '文献综述', '综述'],
  ])
    await invoke('save_record', {
      root: ws,
      skipClearDraft: true,
      record: { date: today, time, title, content: `${title}的过程`, ratings: zero, goal: null, topics: [topic], filename: '' },
    })

  await test('keyboard: on the goal board Enter moves a focused topic into the goal and back, with a ring on it', async () => {
    const page = await freshPage(dark)
    await openWorkspace(page, ws)
    await page.getByTitle('目标', { exact: true }).click()
    const pool = page.locator('[data-drop-zone="__unassigned__"]')
    const goalZone = page.locator('[data-drop-zone^="g_"]')
    const chip = pool.locator('[data-topic-chip]').filter({ hasText: '相图' })
    await chip.waitFor()
    await chip.focus()
    await page.keyboard.press('Shift+Tab')
    await page.keyboard.press('Tab')
    check(await chip.evaluate((el) => el === document.activeElement), `Tab reaches the topic (focus on ${await focused(page)})`)
    check(await ringShown(page), 'the focused topic shows a ring')
    await page.keyboard.press('Enter')
    await goalZone.locator('[data-topic-chip]').filter({ hasText: '相图' }).waitFor()
    const board = await invoke('get_goal_board', { root: ws })
    check(board.goals[0].topics.some((t) => t.name === '相图'), 'the link is stored')
    await goalZone.locator('[data-topic-chip]').filter({ hasText: '相图' }).focus()
    await page.keyboard.press(' ')
    await pool.locator('[data-topic-chip]').filter({ hasText: '相图' }).waitFor()
    await page.context().close()
  })

  await test('keyboard: closing the settings overlay, the confirmation and the card menu leaves the focus on the page', async () => {
    const page = await freshPage({ ...light, board_onboarded: '1' })
    await openWorkspace(page, ws)
    await waitUntil(async () => (await page.locator('[data-sonner-toast]').count()) === 0, 'the notices to go')

    // The settings overlay: opened from the rail by keyboard, closed with Escape.
    const settings = page.getByRole('button', { name: '设置' })
    await settings.focus()
    await page.keyboard.press('Enter')
    await page.getByRole('button', { name: '关闭设置' }).waitFor()
    check((await focused(page)) !== 'body', 'the focus moves into the settings overlay')
    await page.keyboard.press('Escape')
    await page.getByRole('button', { name: '关闭设置' }).waitFor({ state: 'detached' })
    await waitUntil(async () => settings.evaluate((el) => el === document.activeElement), `the focus back on 设置 (now on ${await focused(page)})`, 5000)
    check(await ringShown(page), 'the focus ring is on 设置')

    // The confirmation: 清空 in the editor, answered with Escape.
    const editor = page.getByPlaceholder('记录今天做的事…')
    await editor.fill('一段文字')
    const clear = page.getByTitle('清空当前输入与草稿')
    await clear.focus()
    await page.keyboard.press('Enter')
    await page.getByRole('dialog').waitFor()
    await page.keyboard.press('Escape')
    await page.getByRole('dialog').waitFor({ state: 'detached' })
    await waitUntil(async () => (await focused(page)) !== 'body', 'the focus back on the page after the confirmation', 5000)

    // The board's card menu, opened with Enter on a card, closed with Escape.
    await page.getByTitle('看板', { exact: true }).click()
    const card = page.locator('[data-card]').first()
    await card.waitFor()
    await card.focus()
    await page.keyboard.press('Enter')
    await page.getByRole('menu').waitFor()
    await page.keyboard.press('Escape')
    await page.getByRole('menu').waitFor({ state: 'detached' })
    await waitUntil(async () => (await focused(page)) !== 'body', 'the focus back on the board after the card menu', 5000)
    await page.context().close()
  })
}
