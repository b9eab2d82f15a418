// Names the user gave (todos, goals, record titles) holding a right-to-left
// override (U+202E) are shown isolated: the fixed words around them still read
// left to right, as written.
const RLO = '\u202e'
const pad = (n) => String(n).padStart(2, '0')
const zero = { initiative: 0, focus: 0, persistence: 0, affect: 0, reflection: 0 }

/**
 * Whether each of `texts`, found in the page's text, is drawn left to right: every
 * character to the right of the one before. Answers the texts not found, or drawn
 * in another order, as "text: why" lines.
 */
function misreadTexts(page, texts) {
  return page.evaluate((texts) => {
    const out = []
    for (const text of texts) {
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT)
      let node = null
      while (!node && walker.nextNode()) if (walker.currentNode.data.includes(text) && walker.currentNode.parentElement?.getClientRects().length) node = walker.currentNode
      if (!node) {
        out.push(`${text}: not shown`)
        continue
      }
      const at = node.data.indexOf(text)
      const xs = [...text].map((_, i) => {
        const range = document.createRange()
        range.setStart(node, at + i)
        range.setEnd(node, at + i + 1)
        return Math.round(range.getBoundingClientRect().left)
      })
      if (!xs.every((x, i) => i === 0 || x > xs[i - 1])) out.push(`${text}: drawn at x = ${xs.join(', ')}`)
    }
    return out
  }, texts)
}

export default async function ({ test, check, freshPage, openWorkspace, invoke, newFolder, light, dark, shot }) {
  const ws = newFolder('Direction WS')
  const d = new Date()
  const today = `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`
  const todoTitle = `周报${RLO}草稿abc`
  const recordTitle = `评审${RLO}纪要abc`
  await invoke('add_todo', { root: ws, title: todoTitle, content: null })
  const saved = await invoke('save_record', {
    root: ws,
    skipClearDraft: true,
    record: { date: today, time: '09:30', title: recordTitle, content: '正文', ratings: zero, goal: null, topics: [], filename: '' },
  })

  await test('a todo title holding U+202E leaves the words of its delete question in order', async () => {
    const page = await freshPage(light)
    await openWorkspace(page, ws)
    await page.getByTitle('待办', { exact: true }).click()
    await page.getByRole('listitem').filter({ hasText: '周报' }).getByLabel('删除待办').click({ force: true })
    const dialog = page.getByRole('dialog')
    await dialog.getByRole('button', { name: '确定' }).waitFor()
    const wrong = await misreadTexts(page, ['确定删除待办「', '」？此操作不可撤销。'])
    check(wrong.length === 0, `the question around the title is reordered:\n  ${wrong.join('\n  ')}`)
    await dialog.getByRole('button', { name: '取消' }).click()
    await page.context().close()
  })

  await test('a record title and a goal name holding U+202E leave the editor labels around them in order', async () => {
    const page = await freshPage(dark)
    await openWorkspace(page, ws)
    await page.locator(`[data-record-filename="${saved.filename}"]`).click()
    await page.getByPlaceholder('修改这条记录…').waitFor()
    // The goal chip: a goal that does not exist yet is named in a notice.
    await page.getByTestId('record-editor').getByRole('button', { name: '目标' }).click()
    await page.getByPlaceholder('如 科研项目申报').fill(`论文${RLO}终稿abc`)
    await page.keyboard.press('Escape')
    await page.getByText(/这条记录不会归入任何目标/).waitFor()
    const wrong = await misreadTexts(page, ['09:30', '」不存在，这条记录不会归入任何目标。'])
    check(wrong.length === 0, `labels reordered:\n  ${wrong.join('\n  ')}`)
    await page.context().close()
  })

  await test('a todo title holding U+202E leaves the words of a toast quoting it in order', async () => {
    const todoWs = newFolder('Direction toast WS')
    const [added] = await invoke('add_todo', { root: todoWs, title: todoTitle, content: null })
    const page = await freshPage(dark)
    await openWorkspace(page, todoWs)
    await page.getByTitle('待办', { exact: true }).click()
    await page.getByLabel(`编辑待办：${todoTitle}`).dblclick()
    // Removed elsewhere while it is being edited: the save says so, quoting the title.
    await invoke('remove_todo', { root: todoWs, id: added.id })
    const field = page.getByLabel('编辑待办标题')
    await field.fill(`${todoTitle}改`)
    await field.press('Control+Enter')
    await page.locator('[data-sonner-toast]').filter({ hasText: '已不存在' }).waitFor()
    const wrong = await misreadTexts(page, ['待办「', '」已不存在（可能'])
    check(wrong.length === 0, `the toast's words around the title are reordered:\n  ${wrong.join('\n  ')}`)
    await shot(page, 'direction-toast-dark.png')
    await page.context().close()
  })
}
