// Layout of the record editor and of the name fields in the browser, where the
// fonts, the flex boxes and the text fields' own length limits take effect.
const pad = (n) => String(n).padStart(2, '0')
const localToday = () => {
  const d = new Date()
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`
}
const zero = { initiative: 0, focus: 0, persistence: 0, affect: 0, reflection: 0 }

export default async function ({ test, check, freshPage, openWorkspace, invoke, newFolder, useFakeAi, fake, shot, light, waitUntil }) {
  const ws = newFolder('Editor Layout')
  const longTitle = '关于课题组年度申报材料中预算说明与进度安排的第三轮修改意见汇总以及后续分工'.repeat(3)
  const saved = await invoke('save_record', {
    root: ws,
    skipClearDraft: true,
    record: { date: localToday(), time: '09:30', title: longTitle, content: '正文', ratings: zero, goal: null, topics: [], filename: '' },
  })

  await test('editor: with a long title "编辑" stays on one line and the title is cut with an ellipsis', async () => {
    const page = await freshPage(light)
    await openWorkspace(page, ws)
    await page.locator(`[data-record-filename="${saved.filename}"]`).click()
    await page.getByPlaceholder('修改这条记录…').waitFor()
    const label = page.getByTestId('record-editor').getByText('编辑', { exact: true })
    const m = await label.evaluate((el) => {
      const line = parseFloat(getComputedStyle(el).lineHeight)
      const box = el.parentElement.parentElement.getBoundingClientRect()
      const title = el.parentElement.lastElementChild
      const s = getComputedStyle(title)
      return {
        labelHeight: el.getBoundingClientRect().height,
        line,
        labelFits: el.scrollWidth <= el.clientWidth + 0.5,
        boxHeight: box.height,
        titleCut: title.scrollWidth > title.clientWidth,
        ellipsis: s.textOverflow === 'ellipsis' && s.whiteSpace === 'nowrap',
        titleInside: title.getBoundingClientRect().right <= box.right + 0.5,
      }
    })
    await shot(page, 'editor-long-title-light.png')
    check(m.labelHeight <= m.line * 1.5, `"编辑" on one line (${m.labelHeight}px for a ${m.line}px line)`)
    check(m.labelFits, '"编辑" not shrunk')
    check(m.boxHeight <= 32.5, `mode line stays 32 px (${m.boxHeight})`)
    check(m.titleCut && m.ellipsis, 'the title is cut with an ellipsis')
    check(m.titleInside, 'the title stays inside the mode line')
    await page.context().close()
  })

  await test('organise panel: the editable values in the normal text colour, the labels muted', async () => {
    await useFakeAi(ws)
    fake.setFallback({
      text: JSON.stringify({ title: '整理后的标题', content: '整理后的正文', ratings: zero, goal: '课题申报', suggestedGoal: null, topics: ['预算'] }),
    })
    const page = await freshPage(light)
    await openWorkspace(page, ws)
    const editor = page.getByPlaceholder('记录今天做的事…')
    await editor.click()
    await editor.pressSequentially('改了预算说明', { delay: 5 })
    await page.getByRole('button', { name: '一键整理' }).click()
    const panel = page.getByTestId('organize-result')
    await panel.waitFor()
    await waitUntil(async () => (await panel.locator('input').first().inputValue()) === '整理后的标题', 'the organised title')
    const colours = await panel.evaluate((el) => {
      const colour = (n) => getComputedStyle(n).color
      const labels = [...el.querySelectorAll('label')]
      return {
        text: colour(document.body),
        muted: labels.map(colour),
        values: labels.map((l) => colour(l.querySelector('input, textarea'))),
      }
    })
    await shot(page, 'organise-panel-light.png')
    check(colours.values.length === 3, `three editable values (${colours.values.length})`)
    check(colours.values.every((c) => c === colours.text), `values in the text colour ${colours.text}: ${colours.values}`)
    check(colours.muted.every((c) => c !== colours.text), `labels muted: ${colours.muted}`)
    fake.reset()
    await page.context().close()
  })

  await test('goals: 20 emoji fit into the new-goal field of 30 characters', async () => {
    const page = await freshPage(light)
    await openWorkspace(page, ws)
    await page.getByTitle('目标', { exact: true }).click()
    await page.getByRole('button', { name: '新目标' }).click()
    const field = page.getByPlaceholder('目标名（≤30 字）')
    const name = '🎯'.repeat(20)
    await field.pressSequentially(name)
    check((await field.inputValue()) === name, `the field holds 20 emoji (${Array.from(await field.inputValue()).length})`)
    await field.press('Enter')
    await waitUntil(async () => (await invoke('get_goal_board', { root: ws })).goals.some((g) => g.name === name), 'the goal of 20 emoji')
    await page.context().close()
  })
}
