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

/**
 * Where the focused element lies against its scrolling box: 'inside' when whole in
 * view, else what is wrong ('body' when nothing on the page has the focus).
 */
const focusedPlace = (page) =>
  page.evaluate(() => {
    const el = document.activeElement
    if (!el || el === document.body || !el.isConnected) return 'body'
    let box = el.parentElement
    while (box && !(box.scrollHeight > box.clientHeight && /auto|scroll/.test(getComputedStyle(box).overflowY))) box = box.parentElement
    if (!box) return 'no scrolling box'
    const r = el.getBoundingClientRect()
    const b = box.getBoundingClientRect()
    return r.top >= b.top - 1 && r.bottom <= b.bottom + 1 ? 'inside' : `outside (${Math.round(r.top)}..${Math.round(r.bottom)} in ${Math.round(b.top)}..${Math.round(b.bottom)})`
  })

export default async function ({ test, check, freshPage, openWorkspace, invoke, newFolder, light, dark, waitUntil, shot }) {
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

  /** The focused element's drawn opacity, with its parents' (0 when it is not drawn at all). */
  const shownOpacity = (page) =>
    page.evaluate(() => {
      let el = document.activeElement
      if (!el || el === document.body || !el.checkVisibility({ visibilityProperty: true })) return 0
      let o = 1
      for (; el; el = el.parentElement) o *= Number(getComputedStyle(el).opacity)
      return o
    })

  for (const [storage, scheme] of [
    [light, 'light'],
    [dark, 'dark'],
  ]) {
    await test(`keyboard (${scheme}): Tab from a topic's name reaches its star, rename and delete, each shown while it has the focus`, async () => {
      const page = await freshPage({ ...storage, board_onboarded: '1' })
      await openWorkspace(page, ws)
      await page.getByTitle('看板', { exact: true }).click()
      const name = page.locator('[data-topic-tree]').getByTitle('相图', { exact: true })
      await name.focus()
      for (const label of ['置顶', '重命名「相图」', '删除「相图」']) {
        await page.keyboard.press('Tab')
        check((await focused(page)).includes(label), `Tab reaches ${label} (focus on ${await focused(page)})`)
        await waitUntil(async () => (await shownOpacity(page)) === 1, `${label} to be shown while it has the focus (opacity ${await shownOpacity(page)})`, 5000)
        check(await ringShown(page), `${label} shows a ring`)
        if (label === '重命名「相图」') await shot(page, `keyboard-topic-row-${scheme}.png`)
      }
      for (let i = 0; i < 3; i++) await page.keyboard.press('Shift+Tab')
      check(await name.evaluate((el) => el === document.activeElement), `Shift+Tab comes back to the name (focus on ${await focused(page)})`)
      await page.context().close()
    })

    await test(`keyboard (${scheme}): a toast's close button that Tab reaches is shown, and Enter closes the toast`, async () => {
      const page = await freshPage(storage)
      await openWorkspace(page, ws)
      const toast = page.locator('[data-sonner-toast]').filter({ hasText: '已打开工作区' })
      await toast.waitFor()
      // Alt+T takes the focus to the toasts (and holds them while it is there); Tab goes on through them.
      await page.keyboard.press('Alt+T')
      for (let i = 0; i < 6 && !(await page.evaluate(() => document.activeElement?.hasAttribute('data-close-button'))); i++) await page.keyboard.press('Tab')
      check((await focused(page)).includes('Close toast') || (await page.evaluate(() => document.activeElement?.hasAttribute('data-close-button'))), `Tab reaches the close button (focus on ${await focused(page)})`)
      // It fades in (as the toast itself may still be doing).
      await waitUntil(async () => (await shownOpacity(page)) === 1, `the focused close button to be shown (opacity ${await shownOpacity(page)})`, 5000)
      await shot(page, `keyboard-toast-close-${scheme}.png`)
      await page.keyboard.press('Enter')
      await toast.waitFor({ state: 'detached' })
      await waitUntil(async () => (await focused(page)) !== 'body', `the focus on the page after the toast closed (now on ${await focused(page)})`, 5000)
      await page.context().close()
    })
  }

  const long = newFolder('Long lists WS')
  for (let i = 0; i < 80; i++) await invoke('add_todo', { root: long, title: `长待办 ${String(i).padStart(2, '0')}`, content: null })
  for (let i = 0; i < 80; i++)
    await invoke('save_record', {
      root: long,
      skipClearDraft: true,
      record: { date: today, time: `${pad(8 + Math.floor(i / 60))}:${pad(i % 60)}`, title: `长卡片 ${String(i).padStart(2, '0')}`, content: '', ratings: zero, goal: null, topics: [], filename: '' },
    })

  await test('keyboard: a todo focused with Tab and scrolled away by the wheel keeps the focus; Tab goes on from it into view', async () => {
    const page = await freshPage(light, { width: 1000, height: 600 })
    await openWorkspace(page, long)
    await page.getByTitle('待办', { exact: true }).click()
    const title = (n) => page.getByLabel(`编辑待办：长待办 ${String(n).padStart(2, '0')}`, { exact: true })
    await title(0).focus()
    // Tab across the window's edge: each row holds its check box, its title and three buttons.
    for (let n = 1; n <= 14; n++) {
      do await page.keyboard.press('Tab')
      while (!(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')?.startsWith('编辑待办：'))))
      check(await title(n).evaluate((el) => el === document.activeElement), `Tab reaches todo ${n} (focus on ${await focused(page)})`)
    }
    check((await focusedPlace(page)) === 'inside', `the focused todo is in view (${await focusedPlace(page)})`)
    await shot(page, 'keyboard-todo-focus-light.png')
    // The wheel takes the list far away from the focused row.
    await page.mouse.move(500, 400)
    await page.mouse.wheel(0, 3000)
    await waitUntil(async () => (await title(14).evaluate((el) => el.getBoundingClientRect().bottom < 0).catch(() => true)), 'the list to scroll away')
    check((await focused(page)).includes('长待办 14'), `the scrolled-away todo keeps the focus (now on ${await focused(page)})`)
    do await page.keyboard.press('Tab')
    while (!(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')?.startsWith('编辑待办：') || document.activeElement === document.body)))
    check(await title(15).evaluate((el) => el === document.activeElement), `Tab goes on to todo 15 (focus on ${await focused(page)})`)
    await waitUntil(async () => (await focusedPlace(page)) === 'inside', 'todo 15 to be scrolled into view', 5000)

    // Deleted from the keyboard, the todo hands the focus to the next one.
    const del = page.getByRole('listitem').filter({ has: title(15) }).getByLabel('删除待办')
    await del.focus()
    await page.keyboard.press('Enter')
    await page.getByRole('dialog').getByRole('button', { name: '确定' }).waitFor()
    await page.keyboard.press('Enter')
    await title(15).waitFor({ state: 'detached' })
    await waitUntil(async () => (await focused(page)).includes('长待办 16'), `the focus on todo 16 after the delete (now on ${await focused(page)})`, 5000)
    check(await ringShown(page), 'the todo that took the focus shows a ring')
    await page.context().close()
  })

  await test('keyboard: a card focused with j and scrolled away by the wheel keeps the focus; j goes on from it into view', async () => {
    const page = await freshPage({ ...dark, board_onboarded: '1' }, { width: 1200, height: 600 })
    await openWorkspace(page, long)
    await page.getByTitle('看板', { exact: true }).click()
    const column = page.locator('[data-drop-zone="__unclassified__"]')
    await column.locator('[data-card]').first().waitFor()
    await column.locator('[data-card]').first().focus()
    const first = await focused(page)
    for (let n = 1; n <= 14; n++) await page.keyboard.press('j')
    const at = await focused(page)
    check(at !== first && at !== 'body', `j walks the column (focus on ${at})`)
    check((await focusedPlace(page)) === 'inside', `the focused card is in view (${await focusedPlace(page)})`)
    const box = await column.locator('[data-zone-scroll]').boundingBox()
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2)
    await page.mouse.wheel(0, 4000)
    await waitUntil(async () => (await focusedPlace(page)) !== 'inside', 'the column to scroll away')
    check((await focused(page)) === at, `the scrolled-away card keeps the focus (now on ${await focused(page)})`)
    await page.keyboard.press('j')
    const next = await focused(page)
    check(next !== at && next !== 'body', `j goes on from the card (focus on ${next})`)
    await waitUntil(async () => (await focusedPlace(page)) === 'inside', 'the next card to be scrolled into view', 5000)
    await shot(page, 'keyboard-board-focus-dark.png')
    await page.context().close()
  })

  await test('keyboard: on an empty record, Shift+Tab from the text reaches the title and goal chips, which open with Enter', async () => {
    const page = await freshPage(light)
    await openWorkspace(page, newFolder('Chips WS'))
    const text = page.getByLabel('记录内容')
    await text.focus()
    await page.keyboard.press('Shift+Tab')
    check((await focused(page)).includes('标题'), `Shift+Tab reaches the title chip (focus on ${await focused(page)})`)
    check(await ringShown(page), 'the focused chip shows a ring')
    await page.keyboard.press('Shift+Tab')
    check((await focused(page)).includes('目标'), `Shift+Tab reaches the goal chip (focus on ${await focused(page)})`)
    await page.keyboard.press('Enter')
    await page.getByLabel('关联目标（可选）').waitFor()
    await shot(page, 'keyboard-editor-chip-light.png')
    await page.keyboard.press('Escape')
    await waitUntil(async () => (await focused(page)).includes('目标'), 'the focus back on the goal chip', 5000)
    await page.context().close()
  })
}
