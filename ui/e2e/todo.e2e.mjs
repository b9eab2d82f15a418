// The todo page against the real core: adding, the rail's badge, ticking off and
// the finished section, and what todos.json holds afterwards.
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { writeTodos } from './todo-fixture.mjs'

export default async function ({ test, check, waitUntil, freshPage, openWorkspace, newFolder, shot, invoke, light, dark }) {
  const workspace = newFolder('Todo Notes')
  const stored = () => JSON.parse(readFileSync(join(workspace, '.system', 'todos.json'), 'utf8'))

  await test('adding "买菜" shows it with the badge 1; ticking it off moves it to the finished section', async () => {
    const page = await freshPage()
    await openWorkspace(page, workspace)
    await page.getByTitle('待办', { exact: true }).click()
    await page.getByText('还没有待办，新建一条试试').waitFor()
    const title = page.getByLabel('新建待办标题')
    await title.fill('买菜')
    await title.press('Control+Enter')
    await page.getByLabel('编辑待办：买菜').waitFor()
    check((await page.getByTestId('todo-badge').textContent()) === '1', 'badge 1')
    const todos = stored()
    const list = Array.isArray(todos) ? todos : todos.todos
    check(list.length === 1 && list[0].title === '买菜' && list[0].done === false, 'todos.json holds the open todo')

    await page.getByLabel('新建待办标题').fill('写周报')
    await page.getByRole('button', { name: '＋ 添加详细内容' }).click()
    await page.getByLabel('新建待办详细内容').fill('本周三件事')
    await page.getByRole('button', { name: '添加待办' }).click()
    await page.getByLabel('编辑待办：写周报').waitFor()
    await shot(page, 'todo-dark.png')
    await page.evaluate(() => document.documentElement.classList.remove('dark'))
    await shot(page, 'todo-light.png')
    await page.evaluate(() => document.documentElement.classList.add('dark'))

    await page.getByRole('listitem').filter({ hasText: '买菜' }).getByLabel('标记为已完成').click()
    await page.getByRole('button', { name: /已完成 \(1\)/ }).waitFor()
    await waitUntil(async () => (await page.getByTestId('todo-badge').textContent()) === '1', 'badge back at 1 open todo')
    // The page shows the tick before the core has written it: wait for the file.
    const done = () => {
      const after = stored()
      return (Array.isArray(after) ? after : after.todos).find((t) => t.title === '买菜')
    }
    await waitUntil(() => done()?.done === true && typeof done().completedAt === 'string', 'todos.json marks it done')
    // Pictures of a row's buttons (under the pointer) and of a ticked row.
    await page.getByRole('button', { name: /已完成 \(1\)/ }).click()
    await page.getByLabel('标记为未完成').waitFor()
    await page.getByRole('listitem').filter({ hasText: '写周报' }).hover()
    await shot(page, 'todo-rows-dark.png')
    await page.evaluate(() => document.documentElement.classList.remove('dark'))
    await shot(page, 'todo-rows-light.png')
    await page.context().close()
  })

  await test('editing in place saves when the focus leaves the row', async () => {
    const page = await freshPage(light)
    await openWorkspace(page, workspace)
    await page.getByTitle('待办', { exact: true }).click()
    const row = page.getByLabel('编辑待办：写周报')
    await row.dblclick()
    await page.getByLabel('编辑待办标题').fill('写月报')
    await page.getByRole('heading', { name: /待办/ }).click()
    await page.getByLabel('编辑待办：写月报').waitFor()
    const list = stored()
    const todos = Array.isArray(list) ? list : list.todos
    check(todos.some((t) => t.title === '写月报' && t.content === '本周三件事'), 'the edit is stored with its content')
    await page.context().close()
  })

  await test('focus mode in the phone-sized panel: editing a todo and adding one', async () => {
    for (const [storage, scheme] of [
      [dark, 'dark'],
      [light, 'light'],
    ]) {
      const page = await freshPage(storage, { width: 375, height: 667 })
      await openWorkspace(page, workspace)
      await page.getByTitle('待办', { exact: true }).click()
      await page.getByLabel('在专注模式中编辑：写月报').click({ force: true })
      await page.getByText('正在编辑：写月报').waitFor()
      check((await page.getByLabel('待办详细内容').inputValue()) === '本周三件事', 'the content field shows the stored content')
      await shot(page, `focus-edit-${scheme}.png`)
      await page.getByRole('button', { name: '保存', exact: true }).click()
      await page.getByLabel('新建待办标题').waitFor()
      await page.getByLabel('新建待办标题').fill('倒垃圾')
      await shot(page, `focus-create-${scheme}.png`)
      await page.getByRole('button', { name: '添加待办' }).click()
      await waitUntil(async () => (await page.getByLabel('新建待办标题').inputValue()) === '', 'the fields to empty after the add')
      await page.getByLabel('退出专注模式').click()
      await page.getByLabel('编辑待办：倒垃圾').first().waitFor()
      await page.context().close()
    }
    const list = stored()
    const todos = Array.isArray(list) ? list : list.todos
    check(todos.filter((t) => t.title === '倒垃圾').length === 2, 'both adds from focus mode are stored')
  })

  await test('an edit of a todo removed elsewhere says it no longer exists; a delete asks in the app dialog', async () => {
    const page = await freshPage(light)
    const browserDialogs = []
    page.on('dialog', (d) => {
      browserDialogs.push(d.message())
      void d.dismiss()
    })
    await openWorkspace(page, workspace)
    await invoke('add_todo', { root: workspace, title: '别处删除' })
    await invoke('add_todo', { root: workspace, title: '这里删除' })
    await page.getByTitle('待办', { exact: true }).click()
    await page.getByLabel('编辑待办：别处删除').dblclick()
    const list = stored()
    const gone = (Array.isArray(list) ? list : list.todos).find((t) => t.title === '别处删除')
    // Another window removes it while this one edits it.
    await invoke('remove_todo', { root: workspace, id: gone.id })
    await page.getByLabel('编辑待办标题').fill('别处删除（改）')
    await page.getByLabel('编辑待办标题').press('Control+Enter')
    await page.getByText('待办「别处删除」已不存在（可能已在别处删除），未保存').waitFor()
    check((await page.getByRole('status').textContent()).includes('已保存') === false, 'nothing is announced as saved')

    await page.getByRole('listitem').filter({ hasText: '这里删除' }).getByLabel('删除待办').click({ force: true })
    const dialog = page.getByRole('dialog')
    await dialog.getByText('确定删除待办「这里删除」？此操作不可撤销。').waitFor()
    await shot(page, 'todo-confirm-light.png')
    check(await dialog.getByRole('button', { name: '确定' }).evaluate((b) => b === document.activeElement), '确定 has the focus')
    await page.keyboard.press('Enter')
    await waitUntil(() => {
      const after = stored()
      return !(Array.isArray(after) ? after : after.todos).some((t) => t.title === '这里删除')
    }, 'todos.json without the deleted todo')
    check(browserDialogs.length === 0, `no browser dialog (${browserDialogs.join(' | ')})`)
    await page.context().close()
  })

  await test('2,000 todos: a window of rows is mounted, Tab walks on from row to row, the end of the list is reachable', async () => {
    const big = newFolder('Todo Many')
    writeTodos(big, { open: 2000, done: 300 })
    for (const [storage, scheme] of [
      [dark, 'dark'],
      [light, 'light'],
    ]) {
      const page = await freshPage(storage)
      await openWorkspace(page, big)
      await page.getByTitle('待办', { exact: true }).click()
      await page.getByLabel('编辑待办：待办 0', { exact: true }).waitFor()
      const count = await page.evaluate(() => document.querySelectorAll('*').length)
      check(count < 3000, `${count} elements after opening the page with 2,000 todos`)
      check((await page.getByRole('heading', { name: /待办/ }).textContent()).includes('(2000)'), 'the header counts 2,000 open todos')
      await shot(page, `todo-2000-${scheme}.png`)

      // Tab from a row's last button lands on the next row, which is scrolled into view.
      await page.getByLabel('编辑待办：待办 0', { exact: true }).focus()
      for (let i = 0; i < 60; i++) await page.keyboard.press('Tab')
      // Five stops a row: the check box, the text, and the three buttons.
      const focused = await page.evaluate(
        () => document.activeElement?.closest('li')?.querySelector('[aria-label^="编辑待办："]')?.getAttribute('aria-label') ?? '',
      )
      check(focused === '编辑待办：待办 12', `after 60 Tabs the focus is on row 12 (${focused})`)
      const inView = await page.evaluate(() => {
        const r = document.activeElement.getBoundingClientRect()
        const v = document.querySelector('[data-slot="scroll-area-viewport"]').getBoundingClientRect()
        return r.top >= v.top && r.bottom <= v.bottom
      })
      check(inView, 'the focused row lies in the view')

      // The last todo: scrolled to, drawn where the list ends, the finished section below it.
      await page.evaluate(() => {
        const v = document.querySelector('[data-slot="scroll-area-viewport"]')
        v.scrollTop = v.scrollHeight
      })
      await page.getByLabel('编辑待办：待办 1999', { exact: true }).waitFor()
      await page.getByRole('button', { name: /已完成 \(300\)/ }).click()
      await page.getByText('已办 2000', { exact: true }).waitFor()
      const after = await page.evaluate(() => document.querySelectorAll('*').length)
      check(after < 3000, `${after} elements with the finished section open`)
      await page.context().close()
    }
  })
}
