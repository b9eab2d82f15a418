// The shared harness of the browser tests: the browser host (the real command
// table over HTTP) on a temporary home, Debian's Chromium through playwright-core,
// a fake AI provider, and small helpers. Each page's tests live in their own
// e2e/<page>.e2e.mjs, whose default export receives the harness:
//
//   export default async function ({ test, check, freshPage, openWorkspace, ... }) {
//     await test('what it shows', async () => { ... })
//   }
import { spawn, spawnSync } from 'node:child_process'
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { createServer } from 'node:http'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { chromium } from 'playwright-core'

/** The script's command line: `opt(name, fallback)` is the value after a flag, `has(flag)` whether it is there. */
export function scriptArgs(argv = process.argv.slice(2)) {
  return {
    opt: (name, fallback) => {
      const i = argv.indexOf(name)
      return i >= 0 ? argv[i + 1] : fallback
    },
    has: (flag) => argv.includes(flag),
  }
}

/**
 * For the benchmarks: clicks the element of `clickSelector` and resolves with the ms
 * until an element of `doneSelector` is there on a drawn frame (the click's page time
 * is left in `window.__benchClick`).
 */
export function clickUntil(page, clickSelector, doneSelector) {
  return page.evaluate(
    ({ clickSelector, doneSelector }) =>
      new Promise((resolveTime, reject) => {
        const target = document.querySelector(clickSelector)
        if (!target) return reject(new Error(`nothing matches ${clickSelector}`))
        const t0 = performance.now()
        window.__benchClick = t0
        target.click()
        const tick = () => {
          if (document.querySelector(doneSelector)) {
            // One more frame: the element is painted, not only in the tree.
            requestAnimationFrame(() => resolveTime(performance.now() - t0))
          } else if (performance.now() - t0 > 120_000) reject(new Error(`no ${doneSelector} after 120 s`))
          else requestAnimationFrame(tick)
        }
        tick()
      }),
    { clickSelector, doneSelector },
  )
}

/**
 * For the benchmarks: the baseline build of the page (`--before`) and the one under test, in that order,
 * each with the core it runs against: `hostBin` for both unless `beforeHost` (the baseline's own core) is given.
 */
export function benchVariants(beforeDist, hostBin, beforeHost) {
  return [
    { name: 'before', dist: resolve(beforeDist), host: beforeHost ?? hostBin },
    { name: 'after', dist: join(resolve(import.meta.dirname, '..'), 'dist-testhost'), host: hostBin },
  ]
}

/** Builds the page with its test transport (dist-testhost/) unless `--no-build`; exits 1 when the build fails. */
export function buildTestPage(args) {
  if (args.has('--no-build')) return
  const uiDir = resolve(import.meta.dirname, '..')
  const vite = join(uiDir, 'node_modules/.bin/vite')
  const r = spawnSync(vite, ['build', '--mode', 'testhost', '--logLevel', 'warn'], { cwd: uiDir, stdio: 'inherit', timeout: 180_000 })
  if (r.status !== 0) {
    console.error('e2e: building the test page failed')
    process.exit(1)
  }
}

/**
 * A chat-model stand-in in Ollama's wire format: answers from a queue, else with
 * `fallback`. A queued function answers from the request, possibly later (a promise).
 */
async function startFakeProvider() {
  const state = { queue: [], requests: [], fallback: null }
  const server = createServer((req, res) => {
    let body = ''
    req.on('data', (c) => (body += c))
    req.on('end', async () => {
      let parsed = null
      try {
        parsed = JSON.parse(body)
      } catch {
        // recorded as sent
      }
      state.requests.push({ path: req.url, body: parsed })
      const next = state.queue.shift() ?? state.fallback
      // A function may answer later (a promise): a slow model, released by the test.
      const reply = typeof next === 'function' ? await next(parsed) : next
      if (!reply || reply.status >= 400) {
        res.writeHead(reply?.status ?? 500, { 'Content-Type': 'application/json' })
        res.end(JSON.stringify({ error: reply?.error ?? 'fake provider: no scripted reply' }))
        return
      }
      res.writeHead(200, { 'Content-Type': 'application/json' })
      // {raw}: a body that is not in the wire format at all (a proxy's page, say).
      if (typeof reply.raw === 'string') return void res.end(reply.raw)
      res.end(JSON.stringify({ model: 'fake', message: { role: 'assistant', content: reply.text }, done: true }))
    })
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  const url = `http://127.0.0.1:${server.address().port}`
  return {
    url,
    /** Queues replies: {text} answers, {raw} answers a body as it is, {status, error} fails, a function answers (maybe later) from the request body. */
    push: (...replies) => state.queue.push(...replies),
    /** The reply for an empty queue (a value or a function of the request body); null fails. */
    setFallback: (reply) => (state.fallback = reply),
    reset: () => {
      state.queue.length = 0
      state.requests.length = 0
      state.fallback = null
    },
    requests: () => state.requests,
    close: () => new Promise((r) => server.close(r)),
  }
}

export async function startHarness({ hostBin, chromiumPath, distDir, screens, runnerBin }) {
  const temp = mkdtempSync(join(tmpdir(), 'tesselog-e2e-'))
  const home = join(temp, 'home')
  mkdirSync(home)
  const portFile = join(temp, 'port')
  const host = spawn(hostBin, ['--dist', distDir, '--port-file', portFile], {
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CONFIG_HOME: join(home, 'config'),
      // The start-up update check must not leave the machine.
      https_proxy: 'http://127.0.0.1:9',
      HTTPS_PROXY: 'http://127.0.0.1:9',
      no_proxy: '127.0.0.1,localhost',
      NO_PROXY: '127.0.0.1,localhost',
    },
    stdio: ['ignore', 'inherit', 'inherit'],
  })

  let browser
  let fake
  const cleanup = async () => {
    await browser?.close().catch(() => {})
    await fake?.close().catch(() => {})
    host.kill('SIGTERM')
    rmSync(temp, { recursive: true, force: true })
  }

  try {
    // The port file holds the port and the run's token, one a line.
    let port = 0
    let token = ''
    for (let i = 0; i < 1200 && !port; i++) {
      if (existsSync(portFile)) [port, token] = readFileSync(portFile, 'utf8').split('\n').map((s, n) => (n ? s : Number(s)))
      else if (host.exitCode !== null) break
      else await new Promise((r) => setTimeout(r, 100))
    }
    if (!port) throw new Error('the browser host did not start within 2 min')
    const base = `http://127.0.0.1:${port}`
    const auth = { 'X-Tesselog-Token': token }
    fake = await startFakeProvider()
    browser = await chromium.launch({
      executablePath: chromiumPath,
      headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
      timeout: 120_000,
    })

    const post = (path, body) =>
      fetch(base + path, { method: 'POST', headers: { 'Content-Type': 'application/json', ...auth }, body: JSON.stringify(body) })
    const hostCalls = async () => (await fetch(`${base}/test/calls`, { headers: auth })).json()

    /** Runs a command of the real core, as the page would; rejects with the core's text. */
    async function invoke(cmd, args = {}) {
      const reply = await (await post('/invoke', { cmd, args })).json()
      if (!reply.ok) throw new Error(`${cmd}: ${reply.error}`)
      return reply.value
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
    /** Waits until `probe` (sync or async) returns a truthy value; fails with `what` after `timeoutMs`. */
    async function waitUntil(probe, what, timeoutMs = 60_000) {
      const end = Date.now() + timeoutMs
      for (;;) {
        const value = await probe()
        if (value) return value
        if (Date.now() > end) throw new Error(`timed out waiting for ${what}`)
        await new Promise((r) => setTimeout(r, 100))
      }
    }

    const light = { 'tesselog:theme': 'light', 'tesselog:theme:version': '2', 'tesselog:theme:chosen': '1' }
    const dark = { 'tesselog:theme': 'dark', 'tesselog:theme:version': '2', 'tesselog:theme:chosen': '1' }

    /** A fresh page (fresh local storage, seeded once) in the program's window size. */
    async function freshPage(storage = {}, viewport = { width: 1400, height: 918 }) {
      const context = await browser.newContext({ viewport })
      context.setDefaultTimeout(60_000) // waits on conditions: room for a loaded machine
      await context.addInitScript((s) => {
        if (sessionStorage.getItem('seeded')) return
        sessionStorage.setItem('seeded', '1')
        for (const [k, v] of Object.entries(s)) localStorage.setItem(k, v)
      }, storage)
      const page = await context.newPage()
      await page.goto(`${base}/?token=${token}`)
      await page.waitForFunction(() => window.__tesselogEventsReady === true)
      return page
    }

    /**
     * Waits until the page has settled: no call in flight and no delayed work (a
     * timer, a queued write) still to come, seen on two frames in a row. What has
     * not arrived by then will not arrive.
     */
    async function settled(page) {
      for (let i = 0; i < 2; i++) await page.waitForFunction(() => window.__tesselogSettled?.() === true, null, { polling: 'raf' })
    }

    /** Opens `path` through the welcome page's button, as a user would. */
    async function openWorkspace(page, path) {
      await post('/test/pick', { path })
      await page.getByRole('button', { name: '打开 / 新建工作区…' }).click()
      await page.getByTitle('日志').waitFor()
    }

    /** Points the workspace's AI at the fake provider. */
    async function useFakeAi(workspace) {
      await invoke('write_agent_config', {
        path: workspace,
        patch: { useGlobal: false, provider: 'ollama', model: 'fake-model', apiBase: fake.url },
      })
    }

    /** Keeps a screenshot under $TESSELOG_SCREENS, when set. */
    async function shot(page, name) {
      if (!screens) return
      mkdirSync(screens, { recursive: true })
      // The picture once the fonts are in and every transition that ends has ended
      // (a spinner's endless one aside), and the frame after them is drawn.
      await page.evaluate(async () => {
        await document.fonts.ready
        const ending = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity)
        await Promise.all(ending.map((a) => a.finished.catch(() => {})))
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))
      })
      await page.screenshot({ path: join(screens, name) })
    }

    /** A new empty folder under the run's temporary folder. */
    let folders = 0
    function newFolder(name = `ws-${++folders}`) {
      const dir = join(temp, name)
      mkdirSync(dir, { recursive: true })
      return dir
    }

    return {
      base,
      token,
      temp,
      post,
      invoke,
      hostCalls,
      browser,
      fake,
      test,
      check,
      waitUntil,
      settled,
      freshPage,
      openWorkspace,
      useFakeAi,
      shot,
      newFolder,
      light,
      dark,
      results,
      cleanup,
      /** The catch-up runner, when given (`--runner`): builds workspaces from record files. */
      runnerBin,
    }
  } catch (e) {
    await cleanup()
    throw e
  }
}
