// The frame: welcome page, colour sets, opening workspaces, the task panel and
// closing the window.
import { existsSync } from 'node:fs'
import { basename, join } from 'node:path'

const bodyBackground = (page) => page.evaluate(() => getComputedStyle(document.body).backgroundColor)

export default async function ({ test, check, waitUntil, freshPage, shot, post, hostCalls, light, newFolder, temp, openWorkspace }) {
  await test('welcome page in the dark set by default, light when chosen', async () => {
    const page = await freshPage()
    await page.getByRole('button', { name: '打开 / 新建工作区…' }).waitFor()
    check((await bodyBackground(page)) === 'rgb(30, 30, 30)', 'dark body background')
    check(await page.evaluate(() => document.documentElement.classList.contains('dark')), 'dark class')
    const primary = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--primary').trim())
    check(primary === '#0e639c', `dark --primary, got ${primary}`)
    const overflow = await page.evaluate(() => getComputedStyle(document.body).overflow)
    check(overflow === 'hidden', 'the body does not scroll')
    await shot(page, 'welcome-dark.png')
    const lightPage = await freshPage(light)
    await lightPage.getByRole('button', { name: '打开 / 新建工作区…' }).waitFor()
    check((await bodyBackground(lightPage)) === 'rgb(255, 255, 255)', 'light body background')
    await shot(lightPage, 'welcome-light.png')
    await page.context().close()
    await lightPage.context().close()
  })

  await test('"system" follows the colour scheme; "light" ignores it', async () => {
    const page = await freshPage({ 'tesselog:theme': 'system', 'tesselog:theme:version': '2', 'tesselog:theme:chosen': '1' })
    await page.emulateMedia({ colorScheme: 'dark' })
    await page.waitForFunction(() => document.documentElement.classList.contains('dark'))
    await page.emulateMedia({ colorScheme: 'light' })
    await page.waitForFunction(() => !document.documentElement.classList.contains('dark'))
    await page.context().close()
    const fixed = await freshPage(light)
    await fixed.emulateMedia({ colorScheme: 'dark' })
    await fixed.getByRole('button', { name: '打开 / 新建工作区…' }).waitFor()
    check(!(await fixed.evaluate(() => document.documentElement.classList.contains('dark'))), 'light stays light')
    await fixed.context().close()
  })

  const workspace = newFolder('Project Notes')

  await test('opening a folder from the welcome page swaps in the frame', async () => {
    const page = await freshPage()
    await post('/test/pick', { path: workspace })
    await page.getByRole('button', { name: '打开 / 新建工作区…' }).click()
    await page.getByText(`已打开工作区: ${basename(workspace)}`).waitFor()
    await page.getByTitle('日志').waitFor()
    check(existsSync(join(workspace, '.system', 'config.toml')), '.system/config.toml created')
    check((await page.getByTestId('status-bar').textContent()) === basename(workspace), 'status bar shows the name')
    await shot(page, 'frame-dark.png')
    await page.evaluate(() => document.documentElement.classList.remove('dark'))
    await shot(page, 'frame-light.png')
    await page.context().close()
  })

  await test('a missing folder shows the core text and keeps the welcome page', async () => {
    const page = await freshPage()
    const missing = join(temp, 'gone')
    await post('/test/pick', { path: missing })
    await page.getByRole('button', { name: '打开 / 新建工作区…' }).click()
    await page.getByText(`打开工作区失败: 路径不存在: ${missing}`).waitFor()
    check(await page.getByRole('button', { name: '打开 / 新建工作区…' }).isVisible(), 'welcome page stays')
    await page.context().close()
  })

  await test('the recent list offers the opened folder and reopens it', async () => {
    const page = await freshPage()
    const row = page.getByTitle(workspace, { exact: true })
    await row.waitFor()
    await shot(page, 'welcome-recent-dark.png')
    await row.click()
    await page.getByText(`已打开工作区: ${basename(workspace)}`).waitFor()
    await page.getByTitle('关闭当前工作区（回到欢迎页）').click()
    await page.getByRole('button', { name: '打开 / 新建工作区…' }).waitFor()
    await page.context().close()
  })

  await test('task panel shows core progress events; 取消 sends llm-cancel', async () => {
    const page = await freshPage()
    await page.getByRole('button', { name: '打开 / 新建工作区…' }).waitFor()
    await post('/test/emit', {
      event: 'llm-progress',
      payload: { runId: 'run-1', parentRunId: null, taskId: 'report_monthly', feature: 'report', phase: 'calling', status: 'running', message: '正在生成月报', detail: null, progress: [2, 5], timestamp: Date.now(), version: null },
    })
    const panel = page.getByRole('status', { name: 'LLM 任务进度' })
    await panel.getByText('1 个任务进行中').waitFor()
    // Its rows show while the pointer is on it.
    await panel.hover()
    await panel.getByText('· 2/5').waitFor()
    await shot(page, 'task-panel-dark.png')
    await panel.getByTitle('取消该任务').click()
    const cancelled = async () =>
      (await hostCalls()).pageEvents.some((e) => e.event === 'llm-cancel' && JSON.parse(e.payload).runId === 'run-1')
    await waitUntil(cancelled, 'llm-cancel reached the core')
    await page.context().close()
  })

  await test('frame details: lang, native controls, toasts in the app set, whole-pixel placement', async () => {
    for (const width of [1280, 1400]) {
      const welcome = await freshPage({}, { width, height: 900 })
      await welcome.getByRole('button', { name: '打开 / 新建工作区…' }).waitFor()
      // "中。" stays on the line of the folder name.
      const sameLine = await welcome.evaluate(() => {
        const code = [...document.querySelectorAll('code')].find((c) => c.textContent === '.system/')
        const range = document.createRange()
        const text = code.nextSibling
        range.setStart(text, text.textContent.indexOf('中'))
        range.setEnd(text, text.textContent.indexOf('中') + 2)
        return Math.abs(range.getBoundingClientRect().top - code.getBoundingClientRect().top) < 6
      })
      check(sameLine, `"中。" on the line of .system/ at ${width} px`)
      await welcome.context().close()
    }

    const page = await freshPage()
    check((await page.evaluate(() => document.documentElement.lang)) === 'zh-CN', 'lang zh-CN')
    await page.emulateMedia({ colorScheme: 'light' })
    await openWorkspace(page, newFolder())
    check((await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme)) === 'dark', 'color-scheme dark')
    await page.getByText('已打开工作区').first().waitFor()
    const toastTheme = await page.evaluate(() => document.querySelector('[data-sonner-toaster]')?.getAttribute('data-sonner-theme'))
    check(toastTheme === 'dark', `toasts in the app's dark set on a light system, got ${toastTheme}`)
    const toast = await page.locator('[data-sonner-toast]').first().boundingBox()
    const settings = await page.getByRole('button', { name: '设置' }).boundingBox()
    check(toast.x >= settings.x + settings.width, 'the toast is clear of the settings button')
    const places = await page.evaluate(() => ({
      windowButton: document.querySelector('button[aria-label="最小化"]').getBoundingClientRect().y,
      railButton: document.querySelector('nav button').getBoundingClientRect().x,
    }))
    check(Number.isInteger(places.windowButton) && Number.isInteger(places.railButton), `whole pixels: ${JSON.stringify(places)}`)
    await page.context().close()
  })

  await test('a close request destroys the window; the close button destroys directly', async () => {
    const page = await freshPage()
    await page.getByRole('button', { name: '打开 / 新建工作区…' }).waitFor()
    const destroys = async () => (await hostCalls()).window.filter((c) => c === 'destroy').length
    const before = await destroys()
    await post('/test/emit', { event: 'close-requested', payload: null })
    await waitUntil(async () => (await destroys()) > before, 'destroy after close-requested')
    check((await destroys()) === before + 1, 'one destroy after close-requested')
    await page.getByRole('button', { name: '关闭', exact: true }).click()
    await waitUntil(async () => (await destroys()) > before + 1, 'destroy from the title bar')
    check((await destroys()) === before + 2, 'one destroy from the title bar')
    check(!(await hostCalls()).window.includes('request_close'), 'no close round trip')
    await page.context().close()
  })

}
