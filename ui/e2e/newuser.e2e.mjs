// What a new user meets in the first hour, against the real core: the AI task
// panel clear of the controls under it, board cards that show their titles, the
// organise panel's own 保存, the date fields in the page's form, and pictures of each.
const pad = (n) => String(n).padStart(2, '0')
const dateText = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`
const zero = { initiative: 0, focus: 0, persistence: 0, affect: 0, reflection: 0 }

export default async function ({ test, check, freshPage, openWorkspace, invoke, newFolder, useFakeAi, fake, shot, light, dark, waitUntil }) {
  const ws = newFolder('New User WS')
  const today = dateText(new Date())
  const title = '课题组年度申报材料修改'
  await invoke('save_record', {
    root: ws,
    skipClearDraft: true,
    record: { date: today, time: '09:30', title, content: '改了预算说明', ratings: zero, goal: null, topics: ['申报'], filename: '' },
  })
  await invoke('create_goal', { root: ws, name: '科研项目' })

  // A failed AI task, as the core reports it.
  const failTask = (page) =>
    page.evaluate(() =>
      window.__tesselog__.dispatch('llm-progress', {
        runId: 'newuser-run', parentRunId: null, taskId: 'report_monthly', feature: 'report', phase: 'calling',
        status: 'error', message: '生成失败', detail: null, progress: null, timestamp: Date.now(), version: null,
      }),
    )
  // Whether the control's middle point reaches the control itself (nothing lies over it).
  const reachable = (locator) =>
    locator.evaluate((el) => {
      const r = el.getBoundingClientRect()
      const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)
      return top !== null && el.contains(top)
    })

  for (const [name, viewport] of [['1400 × 918', { width: 1400, height: 918 }], ['1024 × 640', { width: 1024, height: 640 }]]) {
    await test(`new user (${name}): the AI task panel leaves 添加 and the settings close button clickable, and goes with its workspace`, async () => {
      const page = await freshPage(light, viewport)
      await openWorkspace(page, ws)
      await failTask(page)
      const panel = page.getByRole('status', { name: 'LLM 任务进度' })
      await panel.waitFor()
      check(await reachable(page.getByRole('button', { name: '添加' })), '添加 is under the task panel')
      await page.getByTitle('设置').click()
      const close = page.getByRole('button', { name: '关闭设置' })
      await close.waitFor()
      check(await reachable(close), 'the settings close button is under the task panel')
      await close.click()
      await page.getByTitle('关闭当前工作区（回到欢迎页）').click()
      await page.getByRole('button', { name: '打开 / 新建工作区…' }).waitFor()
      check((await panel.count()) === 0, 'the task panel is gone with the workspace')
      await page.context().close()
    })
  }

  await test('new user: a board card alone in its topic shows its title whole; the hidden ⋮ takes no room', async () => {
    for (const [theme, storage] of [['light', light], ['dark', dark]]) {
      const page = await freshPage({ ...storage, board_onboarded: '1' })
      await openWorkspace(page, ws)
      await page.getByTitle('看板', { exact: true }).click()
      const card = page.locator('[data-drop-zone^="t_"] [data-card]').first()
      await card.waitFor()
      const cut = await card.evaluate((el) => {
        const t = el.querySelector('.font-medium')
        return t.scrollWidth > t.clientWidth
      })
      await page.mouse.move(0, 0)
      await shot(page, `board-card-${theme}.png`)
      check(!cut, `the title "${title}" is cut`)
      await page.context().close()
    }
  })

  await test('new user: the organise panel saves what it shows; the date field reads YYYY-MM-DD', async () => {
    await useFakeAi(ws)
    fake.setFallback({
      text: JSON.stringify({ title: '整理后的标题', content: '整理后的正文', ratings: zero, goal: '科研项目', suggestedGoal: null, topics: ['预算'] }),
    })
    for (const [theme, storage] of [['light', light], ['dark', dark]]) {
      const page = await freshPage(storage)
      await openWorkspace(page, ws)
      check((await page.getByLabel('记录日期').inputValue()) === today, 'the date field holds YYYY-MM-DD')
      const editor = page.getByPlaceholder('记录今天做的事…')
      await editor.click()
      await editor.pressSequentially('写了预算说明', { delay: 5 })
      await page.getByTestId('record-editor').getByRole('button', { name: '目标' }).click()
      await page.getByPlaceholder('如 科研项目申报').fill('科')
      await page.getByLabel('已有的目标').waitFor()
      await shot(page, `editor-goal-list-${theme}.png`)
      await page.keyboard.press('Escape')
      await page.getByRole('button', { name: '一键整理' }).click()
      const panel = page.getByTestId('organize-result')
      await panel.waitFor()
      await waitUntil(async () => (await panel.locator('input').first().inputValue()) === '整理后的标题', 'the organised title')
      await shot(page, `organise-panel-save-${theme}.png`)
      await page.getByRole('button', { name: '保存' }).click()
      await panel.waitFor({ state: 'detached' })
      await waitUntil(
        async () => (await invoke('list_records_by_date', { root: ws, date: today })).some((r) => r.title === '整理后的标题'),
        'the organised record saved',
      )
      await page.context().close()
    }
    fake.reset()
  })

  await test('new user: pictures of the welcome page opening and of the AI model settings of a new workspace', async () => {
    for (const [theme, storage] of [['light', light], ['dark', dark]]) {
      const page = await freshPage(storage)
      await shot(page, `welcome-${theme}.png`)
      // The opening held until its picture is taken.
      let release
      const held = new Promise((r) => (release = r))
      await page.route('**/invoke', async (route) => {
        if (route.request().postDataJSON()?.cmd === 'open_workspace') await held
        await route.fallback()
      })
      const opening = openWorkspace(page, newFolder(`Fresh ${theme}`))
      await page.getByRole('button', { name: '正在打开工作区…' }).waitFor()
      await shot(page, `welcome-opening-${theme}.png`)
      release()
      await opening
      await page.unroute('**/invoke')
      await page.getByTitle('设置').click()
      await page.locator('[data-page="settings"]').getByRole('button', { name: '工作区', exact: true }).click()
      const toggle = page.getByRole('switch', { name: '继承全局配置' })
      await toggle.waitFor()
      await waitUntil(async () => (await toggle.getAttribute('aria-checked')) === 'true', '继承全局配置 on for a new workspace')
      await shot(page, `settings-new-workspace-${theme}.png`)
      await page.context().close()
    }
  })

  await test('new user: pictures of the AI task panel over the settings overlay', async () => {
    for (const [theme, storage] of [['light', light], ['dark', dark]]) {
      const page = await freshPage(storage)
      await openWorkspace(page, ws)
      await failTask(page)
      await page.getByRole('status', { name: 'LLM 任务进度' }).waitFor()
      await page.getByTitle('设置').click()
      await page.getByRole('button', { name: '关闭设置' }).waitFor()
      await shot(page, `task-panel-settings-${theme}.png`)
      await page.context().close()
    }
  })
}
