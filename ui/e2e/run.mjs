// Browser tests of the page against the real core: builds the page with its test
// transport (dist-testhost/), starts the browser host on a temporary home, and
// drives Debian's Chromium through playwright-core (no browser is downloaded).
//
//   node e2e/run.mjs --host <browser_host binary> [--chromium /usr/bin/chromium] [--no-build]
//
// TESSELOG_SCREENS=<folder> keeps screenshots of the welcome page and the frame
// in both colour sets. Prints "N passed, M failed"; exits 1 on any failure.
import { spawn, spawnSync } from 'node:child_process'
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { basename, join, resolve } from 'node:path'
import { chromium } from 'playwright-core'

const argv = process.argv.slice(2)
const opt = (name, fallback) => {
  const i = argv.indexOf(name)
  return i >= 0 ? argv[i + 1] : fallback
}
const hostBin = opt('--host')
const chromiumPath = opt('--chromium', '/usr/bin/chromium')
const uiDir = resolve(import.meta.dirname, '..')
const screens = process.env.TESSELOG_SCREENS
if (!hostBin) {
  console.error('usage: run.mjs --host <browser_host> [--chromium <path>] [--no-build]')
  process.exit(2)
}

if (!argv.includes('--no-build')) {
  const vite = join(uiDir, 'node_modules/.bin/vite')
  const r = spawnSync(vite, ['build', '--mode', 'testhost', '--logLevel', 'warn'], { cwd: uiDir, stdio: 'inherit', timeout: 120_000 })
  if (r.status !== 0) {
    console.error('e2e: building the test page failed')
    process.exit(1)
  }
}

const temp = mkdtempSync(join(tmpdir(), 'tesselog-e2e-'))
const home = join(temp, 'home')
mkdirSync(home)
const portFile = join(temp, 'port')
const host = spawn(hostBin, ['--dist', join(uiDir, 'dist-testhost'), '--port-file', portFile], {
  env: {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    // The start-up update check must not leave the machine.
    https_proxy: 'http://127.0.0.1:9',
    HTTPS_PROXY: 'http://127.0.0.1:9',
  },
  stdio: ['ignore', 'inherit', 'inherit'],
})

let browser
async function cleanup() {
  await browser?.close().catch(() => {})
  host.kill('SIGTERM')
  rmSync(temp, { recursive: true, force: true })
}

async function waitForPort() {
  for (let i = 0; i < 1200; i++) {
    if (existsSync(portFile)) return Number(readFileSync(portFile, 'utf8'))
    if (host.exitCode !== null) break
    await new Promise((r) => setTimeout(r, 100))
  }
  throw new Error('the browser host did not start within 2 min')
}

const results = []
async function test(name, fn) {
  try {
    await fn()
    results.push([name, true])
    console.log(`ok: ${name}`)
  } catch (e) {
    results.push([name, false])
    console.log(`FAILED: ${name}\n  ${e?.stack ?? e}`)
  }
}
function check(cond, what) {
  if (!cond) throw new Error(what)
}

let exitCode = 1
try {
  const port = await waitForPort()
  const base = `http://127.0.0.1:${port}`
  const post = (path, body) =>
    fetch(base + path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) })
  const hostCalls = async () => (await fetch(`${base}/test/calls`)).json()

  browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    timeout: 120_000,
  })

  // A fresh page (fresh local storage) in the program's window size.
  async function freshPage(storage = {}) {
    const context = await browser.newContext({ viewport: { width: 1400, height: 918 } })
    context.setDefaultTimeout(60_000) // waits on conditions: room for a loaded machine
    await context.addInitScript((s) => {
      if (sessionStorage.getItem('seeded')) return
      sessionStorage.setItem('seeded', '1')
      for (const [k, v] of Object.entries(s)) localStorage.setItem(k, v)
    }, storage)
    const page = await context.newPage()
    await page.goto(base + '/')
    await page.waitForFunction(() => window.__tesselogEventsReady === true)
    return page
  }
  const light = { 'tesselog:theme': 'light', 'tesselog:theme:version': '2', 'tesselog:theme:chosen': '1' }
  const shot = async (page, name) => {
    if (!screens) return
    mkdirSync(screens, { recursive: true })
    await page.waitForTimeout(300) // let fonts and transitions settle for the picture
    await page.screenshot({ path: join(screens, name) })
  }
  const bodyBackground = (page) => page.evaluate(() => getComputedStyle(document.body).backgroundColor)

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

  const workspace = join(temp, 'Project Notes')
  mkdirSync(workspace)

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
    await panel.getByText('· 2/5').waitFor()
    await shot(page, 'task-panel-dark.png')
    await panel.getByTitle('取消该任务').click()
    const cancelled = async () =>
      (await hostCalls()).pageEvents.some((e) => e.event === 'llm-cancel' && JSON.parse(e.payload).runId === 'run-1')
    for (let i = 0; i < 600 && !(await cancelled()); i++) await page.waitForTimeout(100)
    check(await cancelled(), 'llm-cancel reached the core')
    await page.context().close()
  })

  await test('a close request destroys the window; the close button destroys directly', async () => {
    const page = await freshPage()
    await page.getByRole('button', { name: '打开 / 新建工作区…' }).waitFor()
    const destroys = async () => (await hostCalls()).window.filter((c) => c === 'destroy').length
    const before = await destroys()
    await post('/test/emit', { event: 'close-requested', payload: null })
    for (let i = 0; i < 600 && (await destroys()) === before; i++) await page.waitForTimeout(100)
    check((await destroys()) === before + 1, 'destroy after close-requested')
    await page.getByRole('button', { name: '关闭', exact: true }).click()
    for (let i = 0; i < 600 && (await destroys()) === before + 1; i++) await page.waitForTimeout(100)
    check((await destroys()) === before + 2, 'destroy from the title bar')
    check(!(await hostCalls()).window.includes('request_close'), 'no close round trip')
    await page.context().close()
  })

  const failed = results.filter(([, ok]) => !ok).length
  console.log(`${results.length - failed} passed, ${failed} failed`)
  exitCode = failed === 0 ? 0 : 1
} catch (e) {
  console.error(`e2e: ${e?.stack ?? e}`)
} finally {
  await cleanup()
}
process.exit(exitCode)
