// The journal against the real core: writing and saving a record, the date tree,
// editing a record that has topics, and the month's AI reports with the fake provider.
import { spawn, spawnSync } from 'node:child_process'
import { existsSync, readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'

const two = (n) => String(n).padStart(2, '0')
const now = new Date()
const year = String(now.getFullYear())
const month = two(now.getMonth() + 1)
const today = `${year}-${month}-${two(now.getDate())}`

const insight = (pattern) =>
  JSON.stringify({
    pattern,
    suggestion: '下周把评审材料收尾。',
    efficiencyNote: '专注度稳定。',
    sections: [{ title: '主要进展', content: '完成了接口评审。' }],
  })

export default async function ({ test, check, waitUntil, settled, freshPage, openWorkspace, newFolder, invoke, useFakeAi, fake, shot, light }) {
  const workspace = newFolder('Journal Notes')
  const monthDir = join(workspace, year, month)
  const draftFile = join(workspace, '.system', 'draft.md')
  const recordFiles = () => (existsSync(monthDir) ? readdirSync(monthDir).filter((f) => f.endsWith('.md')) : [])
  const topicsFile = join(workspace, '.system', 'record_topics.json')

  await test('typing writes the draft; Ctrl+Enter saves the record and removes the draft', async () => {
    const page = await freshPage()
    await openWorkspace(page, workspace)
    await page.getByText('暂无记录。在右侧记录今天的事，这里会出现按年/月/日的目录。').waitFor()
    await page.getByText('今天还没有记录').waitFor()
    const editor = page.getByPlaceholder('记录今天做的事…')
    // The chips show while the text area has focus, and a click on one opens it.
    await editor.click()
    await page.getByTestId('record-editor').getByRole('button', { name: '目标' }).click()
    await page.getByText('关联目标（可选）').waitFor()
    await shot(page, 'journal-goal-chip-dark.png')
    await page.keyboard.press('Escape')
    await editor.click()
    await editor.pressSequentially('完成了接口评审。整理了会议纪要', { delay: 5 })
    await waitUntil(() => existsSync(draftFile) && readFileSync(draftFile, 'utf8').includes('整理了会议纪要'), 'the draft file')
    await shot(page, 'journal-editor-dark.png')
    await editor.press('Control+Enter')
    await page.getByText('已保存记录').waitFor()
    await waitUntil(() => recordFiles().length === 1, 'one record file')
    check(recordFiles()[0].startsWith(`${today}-`), `record file name ${recordFiles()[0]}`)
    // Neither a queued draft write nor the delayed one may bring the draft back.
    await settled(page)
    check(!existsSync(draftFile), '.system/draft.md removed')
    check((await editor.inputValue()) === '', 'the editor is empty again')

    const yearRow = page.getByRole('treeitem').filter({ hasText: `${year} 年` }).first()
    await waitUntil(async () => (await yearRow.textContent())?.includes(`${year} 年1`), 'the year with count 1')
    const card = page.locator('[data-record-filename]')
    await card.first().waitFor()
    check((await card.count()) === 1, 'one day card')
    check((await card.first().textContent()).includes('完成了接口评审'), 'the card shows the title')
    await shot(page, 'journal-day-dark.png')
    await page.context().close()
  })

  await test('editing a record keeps its topics', async () => {
    const [filename] = recordFiles()
    await invoke('link_records_to_topic', { root: workspace, topicName: '接口评审', filenames: [filename] })
    const before = JSON.parse(readFileSync(topicsFile, 'utf8'))
    check(JSON.stringify(before[filename]) === JSON.stringify(['接口评审']), 'topic linked')

    const page = await freshPage(light)
    await openWorkspace(page, workspace)
    await page.locator(`[data-record-filename="${filename}"]`).click()
    const editor = page.getByPlaceholder('修改这条记录…')
    await editor.waitFor()
    await page.getByText('编辑', { exact: true }).waitFor()
    await shot(page, 'journal-editor-edit-light.png')
    await editor.press('End')
    await editor.pressSequentially('，补充了测试用例')
    await editor.press('Control+Enter')
    await page.getByText('已更新记录').waitFor()
    const text = readFileSync(join(monthDir, filename), 'utf8')
    check(text.includes('补充了测试用例'), 'the record file holds the edit')
    const after = JSON.parse(readFileSync(topicsFile, 'utf8'))
    check(JSON.stringify(after[filename]) === JSON.stringify(['接口评审']), `topics kept: ${JSON.stringify(after)}`)
    check(recordFiles().length === 1, 'no second record file')
    await page.context().close()
  })

  await test('生成本月总结 writes the monthly and weekly reports; a failed regeneration keeps them', async () => {
    await useFakeAi(workspace)
    fake.setFallback({ text: insight('本月主线：接口评审与测试。') })
    const page = await freshPage()
    await openWorkspace(page, workspace)
    await page.getByRole('treeitem', { name: `${Number(month)} 月` }).click()
    await page.getByTestId('month-view').waitFor()
    await page.getByText('本月工作主线').waitFor()
    await shot(page, 'journal-month-rule-dark.png')
    await page.getByRole('button', { name: '生成本月总结' }).click()
    await page.getByText('AI 月度回顾').waitFor()
    await page.getByText('本月总结已生成，1/1 周回顾已生成').waitFor()
    const monthly = join(workspace, 'summary', 'monthly', `${year}-${month}.md`)
    check(existsSync(monthly), 'monthly report written')
    const weekly = join(workspace, 'summary', 'weekly')
    check(existsSync(weekly) && readdirSync(weekly).length === 1, 'weekly report written')
    const stored = readFileSync(monthly, 'utf8')
    await shot(page, 'journal-month-ai-dark.png')

    fake.setFallback({ status: 400, error: 'fake provider refuses' })
    await page.getByRole('button', { name: '重新生成' }).click()
    await page.getByText('生成失败：月度与各周回顾均未成功').waitFor()
    check(await page.getByText('AI 月度回顾').isVisible(), 'the old report is still shown')
    check(await page.getByText('本月主线：接口评审与测试。').isVisible(), 'its text too')
    check(readFileSync(monthly, 'utf8') === stored, 'the monthly report file is unchanged')

    await page.getByRole('treeitem', { name: `${year} 年` }).click()
    await page.getByTestId('year-view').waitFor()
    await page.getByText('各月总结').waitFor()
    await shot(page, 'journal-year-dark.png')
    await page.context().close()
  })

  await test('the side panel keeps its dragged pixel width across window sizes and visits', async () => {
    const page = await freshPage(light)
    await openWorkspace(page, workspace)
    const side = page.locator('[data-panel]').first()
    await side.waitFor()
    const width = async () => Math.round((await side.boundingBox()).width)
    check(Math.abs((await width()) - 240) <= 1, `default width 240, got ${await width()}`)
    const handle = await page.locator('[data-panel-resize-handle-id]').boundingBox()
    await page.mouse.move(handle.x + handle.width / 2, handle.y + 200)
    await page.mouse.down()
    await page.mouse.move(handle.x + 80, handle.y + 200, { steps: 8 })
    await page.mouse.up()
    await waitUntil(async () => Math.abs((await width()) - 320) <= 2, 'the dragged width')
    const storedWidth = () =>
      page.evaluate(() => {
        const key = Object.keys(localStorage).find((k) => k.startsWith('sidebar_width_record_'))
        return key ? Number(localStorage.getItem(key)) : 0
      })
    await waitUntil(async () => Math.abs((await storedWidth()) - 320) <= 2, 'the stored width')
    const stored = await storedWidth()
    await page.setViewportSize({ width: 1800, height: 918 })
    await waitUntil(async () => Math.abs((await width()) - stored) <= 2, 'the pixel width kept when wider')
    await page.setViewportSize({ width: 1100, height: 918 })
    await waitUntil(async () => Math.abs((await width()) - stored) <= 2, 'the pixel width kept when narrower')

    await page.setViewportSize({ width: 1400, height: 918 })
    await page.getByRole('treeitem', { name: `${Number(month)} 月` }).click()
    await page.getByText('AI 月度回顾').waitFor()
    await shot(page, 'journal-month-ai-light.png')
    await page.getByRole('treeitem', { name: `${year} 年` }).click()
    await page.getByText('各月总结').waitFor()
    await shot(page, 'journal-year-light.png')
    await page.getByRole('button', { name: '今天', exact: true }).click()
    await page.locator('[data-record-filename]').first().waitFor()
    await shot(page, 'journal-day-light.png')
    // Another page and back: the journal mounts again and reads the stored width.
    await page.getByTitle('目标').click()
    await page.getByTitle('日志').click()
    await waitUntil(async () => Math.abs((await width()) - stored) <= 2, 'the stored width after coming back')
    await page.context().close()
  })

  await test('opening writes no draft; 清空 while a draft write waits on the workspace lock stays cleared', async () => {
    const ws = newFolder('Clear Under Lock')
    const draft = join(ws, '.system', 'draft.md')
    const page = await freshPage()
    await openWorkspace(page, ws)
    const editor = page.getByPlaceholder('记录今天做的事…')
    await editor.waitFor()
    // Nothing in flight and no delayed write to come: an unchanged (empty) draft is not written back.
    await settled(page)
    check(!existsSync(draft), 'no draft.md after opening')

    await editor.click()
    await editor.pressSequentially('x')
    await waitUntil(() => existsSync(draft) && readFileSync(draft, 'utf8').endsWith('x'), 'the draft holding "x"')
    // Another process holds the workspace lock: the next write waits on it.
    const lockFile = join(ws, '.system', 'write.lock')
    const holder = spawn('flock', [lockFile, 'sleep', '120'], { detached: true, stdio: 'ignore' })
    try {
      // Held once a try without waiting finds it taken (flock -n answers 75 then).
      await waitUntil(() => spawnSync('flock', ['-n', '-E', '75', lockFile, 'true']).status === 75, 'the lock held by the other process')
      await editor.pressSequentially('yz', { delay: 50 })
      await page.getByTitle('清空当前输入与草稿').click()
      await page.getByRole('dialog').getByRole('button', { name: '确定' }).click()
      await waitUntil(async () => (await editor.inputValue()) === '', 'the editor emptied')
    } finally {
      process.kill(-holder.pid)
    }
    await waitUntil(() => !existsSync(draft), 'the draft removed')
    await settled(page)
    check(!existsSync(draft), `the draft stays removed: ${existsSync(draft) ? readFileSync(draft, 'utf8') : ''}`)
    await page.context().close()
    const again = await freshPage()
    await openWorkspace(again, ws)
    const reopened = again.getByPlaceholder('记录今天做的事…')
    await reopened.waitFor()
    await settled(again)
    check((await reopened.inputValue()) === '', 'the cleared text does not come back')
    await again.context().close()
  })

  await test('a lone surrogate in the editor reaches the draft and the record as U+FFFD', async () => {
    const ws = newFolder('Lone Surrogate')
    const draft = join(ws, '.system', 'draft.md')
    const page = await freshPage()
    await openWorkspace(page, ws)
    const editor = page.getByPlaceholder('记录今天做的事…')
    await editor.click()
    await editor.pressSequentially('半个')
    // What an input method can leave behind: the high half of a pair, then more text.
    await editor.evaluate((el) => {
      const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set
      set.call(el, el.value + String.fromCharCode(0xd800))
      el.dispatchEvent(new Event('input', { bubbles: true }))
    })
    await editor.pressSequentially('字符')
    await waitUntil(() => existsSync(draft) && readFileSync(draft, 'utf8').endsWith('半个\uFFFD字符'), 'the draft with U+FFFD')
    check((await page.getByText(/草稿保存失败/).count()) === 0, 'no failure toast')
    await editor.press('Control+Enter')
    await page.getByText('已保存记录').waitFor()
    const dir = join(ws, year, month)
    const [file] = readdirSync(dir)
    check(readFileSync(join(dir, file), 'utf8').includes('半个\uFFFD字符'), 'the record holds U+FFFD')
    await page.context().close()
  })

  await test('更新 without an edit leaves the record file byte for byte; an edit keeps the blanks of other lines', async () => {
    const ws = newFolder('Unchanged Update')
    const dir = join(ws, year, month)
    const bodies = ['  leading spaces\n\n\ttabs\t\n\n\n trailing   \n\n', 'line1\r\nline2\r\n']
    const names = []
    for (const [i, content] of bodies.entries()) {
      const ratings = { initiative: 0, focus: 0, persistence: 0, affect: 0, reflection: 0 }
      const record = { date: today, time: `0${i + 8}:00`, title: `原样${i}`, content, ratings, goal: null, topics: [], filename: '' }
      names.push((await invoke('save_record', { root: ws, record, skipClearDraft: true })).filename)
    }
    const before = names.map((n) => readFileSync(join(dir, n)))
    const page = await freshPage()
    await openWorkspace(page, ws)
    for (const [i, name] of names.entries()) {
      await page.locator(`[data-record-filename="${name}"]`).click()
      await page.getByPlaceholder('修改这条记录…').waitFor()
      await page.getByRole('button', { name: '更新', exact: true }).click()
      await page.getByPlaceholder('记录今天做的事…').waitFor()
      check(readFileSync(join(dir, name)).equals(before[i]), `${name} unchanged: ${JSON.stringify(readFileSync(join(dir, name), 'utf8'))}`)
    }
    await page.locator(`[data-record-filename="${names[0]}"]`).click()
    const editor = page.getByPlaceholder('修改这条记录…')
    await editor.waitFor()
    await editor.evaluate((el) => el.setSelectionRange(el.value.indexOf('tabs'), el.value.indexOf('tabs') + 4))
    await editor.pressSequentially('TABS')
    await page.getByRole('button', { name: '更新', exact: true }).click()
    await page.getByPlaceholder('记录今天做的事…').waitFor()
    const edited = readFileSync(join(dir, names[0]), 'utf8')
    check(edited.endsWith('\n\n  leading spaces\n\n\tTABS\t\n\n\n trailing   \n'), `the edit keeps the other lines: ${JSON.stringify(edited)}`)
    await page.context().close()
  })
}
