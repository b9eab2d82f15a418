// Benchmark (run by hand, not a test): opening a workspace of about 100k records
// in Chromium against the real core, the page under test beside a baseline build
// of the page (`--before`, e.g. the previous commit's `vite build --mode testhost`),
// alternating the two in the same run. For each it measures, inside the page:
//   - open: the click on 打开 / 新建工作区… (the folder already chosen) → the date
//     tree's first entry drawn;
//   - board: the rail's 看板 click → the first record card drawn, and Chromium's
//     TaskDuration over the same span (the time the browser spent running tasks for
//     the page, a second view of the same work);
// and lists the commands the core answered during the open, in order, with the
// machine's load beside each row.
//
//   node e2e/bench-open.mjs --host <browser_host> --runner <catchup_runner> --before <dist dir>
//        [--records 100000] [--rounds 3] [--shape spread|dense] [--bench <tesselog_bench>]
//        [--workspace <dir>] [--before-host <browser_host>] [--trace <folder>] [--no-build]
//
// --before-host the baseline's own core (a browser_host built from the same commit as
//             the --before page), so that both the page and the core are compared;
//             without it both pages run against --host.
// --trace     keeps a Chromium performance trace of each round's 看板 click (open it
//             in the browser's performance panel), from the click to the first card.
// --shape     spread (default): the command benchmark's workspace, three records a day
//             back over the years to today, 200 topics, 12 goals, built by
//             `tesselog_bench` (--bench, default the one in the build beside the
//             runner); only the last 400 days' records (about 1,200) are in the graph.
//             dense: 100 records a day for 1,000 days from 2025-01-01, built by the
//             catch-up runner, so some 40,000 records lie in the graph's window.
// --workspace keeps (or reuses) the generated workspace in that folder.
import { spawnSync } from 'node:child_process'
import { existsSync, mkdirSync, mkdtempSync, readdirSync, renameSync, rmSync } from 'node:fs'
import { loadavg, tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { benchVariants, buildTestPage, clickUntil, scriptArgs, startHarness } from './harness.mjs'
import { buildJournalWorkspace } from './graph-workspace.mjs'

const args = scriptArgs()
const opt = args.opt
const hostBin = opt('--host')
const runnerBin = opt('--runner')
const beforeDist = opt('--before')
const records = Number(opt('--records', 100_000))
const rounds = Number(opt('--rounds', 3))
const shape = opt('--shape', 'spread')
const beforeHost = opt('--before-host')
const traces = opt('--trace')
if (!hostBin || !runnerBin || !beforeDist || !['spread', 'dense'].includes(shape)) {
  console.error(
    'usage: bench-open.mjs --host <browser_host> --runner <catchup_runner> --before <dist dir> [--records N] [--rounds N] [--shape spread|dense] [--bench <tesselog_bench>] [--workspace dir] [--no-build]',
  )
  process.exit(2)
}
const benchBin = opt('--bench', resolve(dirname(runnerBin), '../bench/tesselog_bench'))
buildTestPage(args)

const load = () => loadavg()[0].toFixed(1)
const kept = opt('--workspace')
const workspace = kept ?? join(mkdtempSync(join(tmpdir(), 'tesselog-bench-open-')), 'ws')
if (!existsSync(join(workspace, '.system'))) {
  const began = Date.now()
  if (shape === 'dense') {
    mkdirSync(workspace, { recursive: true })
    const days = 1000
    console.log(`building ${records} records (${days} days) …`)
    buildJournalWorkspace(runnerBin, workspace, { days, perDay: Math.ceil(records / days) })
  } else {
    console.log(`building ${records} records (three a day) …`)
    buildSpreadWorkspace(workspace)
  }
  console.log(`built in ${((Date.now() - began) / 1000).toFixed(0)} s`)
} else {
  console.log(`reusing ${workspace} (${readdirSync(workspace).length} entries at its top)`)
}

/** The command benchmark's workspace (generated, then its derived files written by the core) moved to `target`. */
function buildSpreadWorkspace(target) {
  const scratch = mkdtempSync(join(dirname(resolve(target)), '.bench-open-'))
  try {
    // `--only` names no command: the benchmark generates the workspace, keeps it
    // in --dir and times only the program's start.
    const run = spawnSync(benchBin, ['--sizes', String(records), '--rounds', '1', '--dir', scratch, '--only', '-', '--quiet'], {
      encoding: 'utf8',
      maxBuffer: 64 << 20,
    })
    if (run.status !== 0) throw new Error(`tesselog_bench failed (${run.status}): ${run.stderr}`)
    rmSync(target, { recursive: true, force: true })
    renameSync(join(scratch, `ws-${records}`), target)
  } finally {
    rmSync(scratch, { recursive: true, force: true })
  }
}

/** Chromium's TaskDuration (s): the time the browser spent running the page's tasks so far. */
const taskSeconds = (metrics) => metrics.find((m) => m.name === 'TaskDuration')?.value ?? 0

/** Logs each core command the page sends from now on: name, start and the arrival of its answer's headers (page clock). */
function recordCalls(page) {
  return page.evaluate(() => {
    window.__benchCalls = []
    if (window.__benchSend) return
    const send = (window.__benchSend = window.fetch.bind(window))
    window.fetch = async (input, init) => {
      let cmd = null
      try {
        cmd = String(input).endsWith('/invoke') ? JSON.parse(init.body).cmd : null
      } catch {
        // not a command
      }
      const began = performance.now()
      const reply = await send(input, init)
      if (cmd) window.__benchCalls.push({ cmd, began, ended: performance.now() })
      return reply
    }
  })
}

const variants = benchVariants(beforeDist, hostBin, beforeHost)
const harnesses = []
const rows = []
try {
  for (const v of variants) {
    harnesses.push(await startHarness({ hostBin: v.host, chromiumPath: '/usr/bin/chromium', distDir: v.dist, runnerBin }))
  }
  for (let round = 1; round <= rounds; round++) {
    for (const [i, v] of variants.entries()) {
      const h = harnesses[i]
      const page = await h.freshPage()
      await h.post('/test/pick', { path: workspace })
      await recordCalls(page)
      const open = await clickUntil(page, 'button[class]:has(svg.lucide-folder-open)', '[role="tree"] [role="treeitem"]')
      const openCalls = await page.evaluate(() => window.__benchCalls.splice(0))
      const openClick = await page.evaluate(() => window.__benchClick)
      await h.settled(page)
      await recordCalls(page)
      const cdp = await page.context().newCDPSession(page)
      await cdp.send('Performance.enable')
      const busyBefore = taskSeconds((await cdp.send('Performance.getMetrics')).metrics)
      if (traces) {
        mkdirSync(traces, { recursive: true })
        await h.browser.startTracing(page, { path: join(traces, `board-${v.name}-${round}.json`), screenshots: false })
      }
      const board = await clickUntil(page, '[title="看板"]', '[data-card]')
      const boardBusy = (taskSeconds((await cdp.send('Performance.getMetrics')).metrics) - busyBefore) * 1000
      if (traces) await h.browser.stopTracing()
      const boardCalls = await page.evaluate(() => window.__benchCalls.splice(0))
      const boardClick = await page.evaluate(() => window.__benchClick)
      rows.push({ round, variant: v.name, open, board, boardBusy, load: load(), calls: openCalls, boardCalls, openClick, boardClick })
      console.log(`${v.name} round ${round}: open ${open.toFixed(0)} ms, board ${board.toFixed(0)} ms, TaskDuration ${boardBusy.toFixed(0)} ms (load ${load()})`)
      await page.context().close()
    }
  }
} finally {
  for (const h of harnesses) await h.cleanup()
  if (!kept) rmSync(resolve(workspace, '..'), { recursive: true, force: true })
}

console.log('\n| round | page | open → date tree (ms) | 看板 → first card (ms) | TaskDuration in it (ms) | load (1 min) |')
console.log('|---|---|---|---|---|---|')
for (const r of rows) {
  console.log(`| ${r.round} | ${r.variant} | ${r.open.toFixed(0)} | ${r.board.toFixed(0)} | ${r.boardBusy.toFixed(0)} | ${r.load} |`)
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)]
for (const v of variants) {
  const mine = rows.filter((r) => r.variant === v.name)
  if (mine.length === 0) continue
  const m = (key) => median(mine.map((r) => r[key])).toFixed(0)
  console.log(`${v.name}, medians: open ${m('open')} ms, board ${m('board')} ms, TaskDuration ${m('boardBusy')} ms`)
}
for (const v of variants) {
  const last = rows.filter((r) => r.variant === v.name).at(-1)
  if (!last) continue
  const span = (t0) => (c) => `${c.cmd} ${(c.began - t0).toFixed(0)}–${(c.ended - t0).toFixed(0)}`
  console.log(`\n${v.name}, round ${last.round}, commands during the open (ms from the click): ${last.calls.map(span(last.openClick)).join(', ')}`)
  console.log(`${v.name}, round ${last.round}, commands after the 看板 click (ms from the click): ${last.boardCalls.map(span(last.boardClick)).join(', ')}`)
}
