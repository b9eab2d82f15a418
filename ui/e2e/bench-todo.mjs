// Benchmark (run by hand, not a test): the todo page with a long list in Chromium
// against the real core, the page under test beside a baseline build of the page
// (`--before`, e.g. the previous commit's `vite build --mode testhost`), alternating
// the two in the same run. For each round it measures, inside the page:
//   - draw: the rail's 待办 click → the first todo row painted (ms);
//   - the elements in the document once it is drawn;
//   - the JavaScript heap after a garbage collection (MB), and the time Chromium
//     spent on style and layout since the click (ms);
//   - Chromium's TaskDuration from the click to the drawn row (the time the browser
//     spent running tasks for the page).
//
//   node e2e/bench-todo.mjs --host <browser_host> --before <dist dir> [--todos 2000] [--done 0] [--rounds 3]
//        [--trace <folder>] [--before-host <browser_host>] [--no-build]
//
// --before-host the baseline's own core (built from the same commit as the --before
//             page); without it both pages run against --host.
// --trace keeps a Chromium performance trace of each round (open it in the
// browser's performance panel), from the click to the drawn page.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs'
import { loadavg, tmpdir } from 'node:os'
import { join } from 'node:path'
import { benchVariants, buildTestPage, clickUntil, scriptArgs, startHarness } from './harness.mjs'
import { writeTodos } from './todo-fixture.mjs'

const args = scriptArgs()
const opt = args.opt
const hostBin = opt('--host')
const beforeDist = opt('--before')
const todos = Number(opt('--todos', 2000))
const done = Number(opt('--done', 0))
const rounds = Number(opt('--rounds', 3))
const traces = opt('--trace')
const beforeHost = opt('--before-host')
if (!hostBin || !beforeDist) {
  console.error('usage: bench-todo.mjs --host <browser_host> --before <dist dir> [--todos N] [--done N] [--rounds N] [--no-build]')
  process.exit(2)
}
buildTestPage(args)

const temp = mkdtempSync(join(tmpdir(), 'tesselog-bench-todo-'))
const workspace = join(temp, 'ws')
writeTodos(workspace, { open: todos, done })
const load = () => loadavg()[0].toFixed(1)

const metric = (metrics, name) => metrics.find((m) => m.name === name)?.value ?? 0

const variants = benchVariants(beforeDist, hostBin, beforeHost)
const harnesses = []
const rows = []
try {
  for (const v of variants) harnesses.push(await startHarness({ hostBin: v.host, chromiumPath: '/usr/bin/chromium', distDir: v.dist }))
  for (let round = 1; round <= rounds; round++) {
    for (const [i, v] of variants.entries()) {
      const h = harnesses[i]
      const page = await h.freshPage()
      const cdp = await page.context().newCDPSession(page)
      await cdp.send('Performance.enable')
      await h.post('/test/pick', { path: workspace })
      await page.getByRole('button', { name: '打开 / 新建工作区…' }).click()
      await page.getByTitle('日志').waitFor()
      await h.settled(page)
      const { metrics: m0 } = await cdp.send('Performance.getMetrics')
      if (traces) {
        mkdirSync(traces, { recursive: true })
        await h.browser.startTracing(page, { path: join(traces, `todo-${v.name}-${round}.json`), screenshots: false })
      }
      const draw = await clickUntil(page, '[title="待办"]', '[aria-label^="编辑待办："]')
      const { metrics: mDrawn } = await cdp.send('Performance.getMetrics')
      const busy = (metric(mDrawn, 'TaskDuration') - metric(m0, 'TaskDuration')) * 1000
      await h.settled(page)
      if (traces) await h.browser.stopTracing()
      await cdp.send('HeapProfiler.collectGarbage')
      const { metrics: m1 } = await cdp.send('Performance.getMetrics')
      const elements = await page.evaluate(() => document.querySelectorAll('*').length)
      const styleLayout =
        (metric(m1, 'RecalcStyleDuration') + metric(m1, 'LayoutDuration') - metric(m0, 'RecalcStyleDuration') - metric(m0, 'LayoutDuration')) * 1000
      const heap = metric(m1, 'JSHeapUsedSize') / 2 ** 20
      rows.push({ round, variant: v.name, draw, busy, elements, heap, styleLayout, load: load() })
      console.log(`${v.name} round ${round}: ${draw.toFixed(0)} ms, ${elements} elements, heap ${heap.toFixed(1)} MB (load ${load()})`)
      await page.context().close()
    }
  }
} finally {
  for (const h of harnesses) await h.cleanup()
  rmSync(temp, { recursive: true, force: true })
}

console.log(`\n${todos} open todos, ${done} finished`)
console.log('| round | page | 待办 → first row painted (ms) | TaskDuration in it (ms) | elements | JS heap after GC (MB) | style + layout (ms) | load (1 min) |')
console.log('|---|---|---|---|---|---|---|---|')
for (const r of rows) {
  console.log(`| ${r.round} | ${r.variant} | ${r.draw.toFixed(0)} | ${r.busy.toFixed(0)} | ${r.elements} | ${r.heap.toFixed(1)} | ${r.styleLayout.toFixed(0)} | ${r.load} |`)
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)]
for (const v of variants) {
  const mine = rows.filter((r) => r.variant === v.name)
  if (mine.length === 0) continue
  console.log(`${v.name}, medians: first row ${median(mine.map((r) => r.draw)).toFixed(0)} ms, TaskDuration ${median(mine.map((r) => r.busy)).toFixed(0)} ms`)
}
