// Benchmark (run by hand, not a test): the graph page at a real user's scale, in
// Chromium against the real core. For each graph — 400 days of 2, 5 and 10 records
// a day, and about 10k nodes / 30k edges (400 days of 24) — built by the catch-up
// runner from record files, it measures:
//   - placing the graph's nodes (the first get_graph after the runner) and a later
//     get_graph, which only reads;
//   - the page: rail click → every node drawn (first frame, timed in the page from
//     the click event), then frames per second over a scripted pan and zoom;
//   - the anchor: a one-pass Canvas 2D drawing of the same graph (fetched through the
//     same transport, every node and edge drawn in one pass per frame), the same
//     first frame and the same scripted pan and zoom;
// alternating page and anchor, `--rounds` times, and prints one table with the
// machine's load beside each row.
//
//   node e2e/bench-graph.mjs --host <browser_host> --runner <catchup_runner>
//        [--sizes 2,5,10,24] [--rounds 2] [--no-build]
//
// TESSELOG_SCREENS=<folder> also keeps the 400 × 5 graph fitted and zoomed in, in
// both colour sets.
import { loadavg } from 'node:os'
import { join, resolve } from 'node:path'
import { buildTestPage, scriptArgs, startHarness } from './harness.mjs'
import { buildJournalWorkspace } from './graph-workspace.mjs'

const args = scriptArgs()
const opt = args.opt
const hostBin = opt('--host')
const runnerBin = opt('--runner')
const sizes = opt('--sizes', '2,5,10,24').split(',').map(Number)
const rounds = Number(opt('--rounds', 2))
const uiDir = resolve(import.meta.dirname, '..')
if (!hostBin || !runnerBin) {
  console.error('usage: bench-graph.mjs --host <browser_host> --runner <catchup_runner> [--sizes 2,5,10,24] [--rounds N] [--no-build]')
  process.exit(2)
}
buildTestPage(args)

const SURFACE = '[data-testid="graph-surface"]'
const load = () => loadavg()[0].toFixed(1)

/** The anchor: one Canvas 2D pass per frame over every edge and node, pan on drag, zoom on the wheel. */
async function anchorFirstFrame(page, root) {
  return page.evaluate(async (root) => {
    const began = performance.now()
    document.body.innerHTML = ''
    const canvas = document.createElement('canvas')
    canvas.style.cssText = 'position:fixed;inset:0;width:100vw;height:100vh'
    document.body.appendChild(canvas)
    const reply = await (
      await fetch('/invoke', {
        method: 'POST',
        // The test host answers only calls with the token of the page's address.
        headers: { 'Content-Type': 'application/json', 'X-Tesselog-Token': new URLSearchParams(location.search).get('token') ?? '' },
        body: JSON.stringify({ cmd: 'get_graph', args: { root } }),
      })
    ).json()
    const g = reply.value
    const index = new Map(g.nodes.map((n, i) => [n.id, i]))
    const xs = Float32Array.from(g.nodes, (n) => n.x)
    const ys = Float32Array.from(g.nodes, (n) => n.y)
    const ends = []
    for (const e of g.edges) {
      const a = index.get(e.from)
      const b = index.get(e.to)
      if (a !== undefined && b !== undefined) ends.push(a, b, e.confirmed ? 1 : 0)
    }
    const fill = { record: '#3b82f6', goal: '#10b981', topic: '#f59e0b' }
    const w = (canvas.width = innerWidth)
    const h = (canvas.height = innerHeight)
    const ctx = canvas.getContext('2d')
    let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity
    for (let i = 0; i < xs.length; i++) {
      x0 = Math.min(x0, xs[i]); x1 = Math.max(x1, xs[i]); y0 = Math.min(y0, ys[i]); y1 = Math.max(y1, ys[i])
    }
    const view = { k: Math.min((w - 80) / (x1 - x0 || 1), (h - 80) / (y1 - y0 || 1)), tx: 0, ty: 0 }
    view.tx = w / 2 - view.k * (x0 + x1) / 2
    view.ty = h / 2 - view.k * (y0 + y1) / 2
    function draw() {
      ctx.setTransform(1, 0, 0, 1, 0, 0)
      ctx.fillStyle = '#fff'
      ctx.fillRect(0, 0, w, h)
      ctx.setTransform(view.k, 0, 0, view.k, view.tx, view.ty)
      ctx.lineWidth = 1.5
      for (const [confirmed, colour] of [[1, '#64748b'], [0, '#f59e0b']]) {
        ctx.beginPath()
        for (let i = 0; i < ends.length; i += 3) {
          if (ends[i + 2] !== confirmed) continue
          ctx.moveTo(xs[ends[i]], ys[ends[i]])
          ctx.lineTo(xs[ends[i + 1]], ys[ends[i + 1]])
        }
        ctx.strokeStyle = colour
        ctx.stroke()
      }
      for (const type of ['record', 'topic', 'goal']) {
        ctx.beginPath()
        const r = type === 'goal' ? 22 : 18
        for (let i = 0; i < g.nodes.length; i++) {
          if (g.nodes[i].type !== type) continue
          ctx.moveTo(xs[i] + r, ys[i])
          ctx.arc(xs[i], ys[i], r, 0, 2 * Math.PI)
        }
        ctx.fillStyle = fill[type]
        ctx.fill()
      }
      if (view.k >= 1) {
        ctx.fillStyle = '#374151'
        ctx.font = '10px sans-serif'
        ctx.textAlign = 'center'
        for (let i = 0; i < g.nodes.length; i++) {
          const sx = xs[i] * view.k + view.tx
          const sy = ys[i] * view.k + view.ty
          if (sx < -50 || sy < -50 || sx > w + 50 || sy > h + 50) continue
          const n = g.nodes[i]
          ctx.fillText(n.title ?? n.name, xs[i], ys[i] + 30)
        }
      }
    }
    let queued = false
    const redraw = () => {
      if (queued) return
      queued = true
      requestAnimationFrame(() => {
        queued = false
        draw()
      })
    }
    let drag = null
    canvas.addEventListener('mousedown', (e) => (drag = { x: e.clientX, y: e.clientY }))
    addEventListener('mouseup', () => (drag = null))
    addEventListener('mousemove', (e) => {
      if (!drag) return
      view.tx += e.clientX - drag.x
      view.ty += e.clientY - drag.y
      drag = { x: e.clientX, y: e.clientY }
      redraw()
    })
    canvas.addEventListener('wheel', (e) => {
      const f = Math.exp(-e.deltaY * 0.002)
      view.tx = e.clientX - (e.clientX - view.tx) * f
      view.ty = e.clientY - (e.clientY - view.ty) * f
      view.k *= f
      redraw()
    })
    draw()
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))
    return performance.now() - began
  }, root)
}

/** Frames per second while the mouse pans (pressed at `from`, default the middle of `box`) and the wheel zooms over `box`. */
async function fps(page, box, from = null) {
  const cx = from?.x ?? box.x + box.width / 2
  const cy = from?.y ?? box.y + box.height / 2
  await page.evaluate(() => {
    window.__frames = 0
    window.__counting = true
    const tick = () => {
      if (!window.__counting) return
      window.__frames++
      requestAnimationFrame(tick)
    }
    requestAnimationFrame(tick)
  })
  const began = Date.now()
  await page.mouse.move(cx, cy)
  await page.mouse.down()
  for (let i = 0; i < 60; i++) await page.mouse.move(cx + Math.sin(i / 6) * 200, cy + Math.cos(i / 6) * 120)
  await page.mouse.up()
  for (let i = 0; i < 30; i++) await page.mouse.wheel(0, i < 15 ? -120 : 120)
  await page.mouse.move(cx, cy)
  await page.mouse.down()
  for (let i = 0; i < 60; i++) await page.mouse.move(cx - Math.sin(i / 6) * 200, cy - Math.cos(i / 6) * 120)
  await page.mouse.up()
  const frames = await page.evaluate(() => {
    window.__counting = false
    return window.__frames
  })
  return frames / ((Date.now() - began) / 1000)
}

const h = await startHarness({ hostBin, chromiumPath: '/usr/bin/chromium', distDir: join(uiDir, 'dist-testhost'), screens: process.env.TESSELOG_SCREENS })
const rows = []
try {
  for (const perDay of sizes) {
    const workspace = h.newFolder(`bench-${perDay}`)
    let t = performance.now()
    buildJournalWorkspace(runnerBin, workspace, { days: 400, perDay })
    const buildMs = performance.now() - t
    await h.invoke('open_workspace', { path: workspace })
    t = performance.now()
    const graph = await h.invoke('get_graph', { root: workspace })
    const placeMs = performance.now() - t
    t = performance.now()
    await h.invoke('get_graph', { root: workspace })
    const readMs = performance.now() - t
    const n = graph.nodes.length
    const label = `400 days × ${perDay} (${n} / ${graph.edges.length})`
    console.log(`${label}: catch-up ${(buildMs / 1000).toFixed(1)} s, placing ${placeMs.toFixed(0)} ms (once), get_graph after ${readMs.toFixed(0)} ms`)

    // The page's first frame is timed in the page, as the anchor's is: from the
    // click on the rail (its event) until every node is drawn and the frame that
    // shows them has been made. The anchor draws, then waits for two animation
    // frames: the first frame's callbacks run before it is made, the second's
    // after. The page draws in its own time, so the frame whose callbacks first
    // see the nodes drawn is the one that shows them, and one more frame ends the
    // wait at the same point. The time the test driver takes to deliver the click
    // is not the page's.
    async function openPage(storage) {
      const page = await h.freshPage(storage)
      await h.openWorkspace(page, workspace)
      await page.evaluate(() => {
        window.__clickAt = null
        document.addEventListener('click', () => (window.__clickAt = performance.now()), { capture: true, once: true })
      })
      await page.getByTitle('图谱').click()
      const ms = await page.evaluate(
        async ([sel, n]) => {
          const frame = () => new Promise((r) => requestAnimationFrame(r))
          for (;;) {
            const view = document.querySelector(sel)?.__graph?.view()
            if (view && view.nodes === n && view.frames > 0) break
            await frame()
          }
          await frame()
          return performance.now() - window.__clickAt
        },
        [SURFACE, n],
      )
      return { page, ms }
    }

    if (process.env.TESSELOG_SCREENS && perDay === 5) {
      for (const [theme, storage] of [['light', h.light], ['dark', h.dark]]) {
        const { page } = await openPage(storage)
        await h.shot(page, `graph-400x5-${theme}.png`)
        for (let i = 0; i < 40 && (await page.evaluate((sel) => document.querySelector(sel).__graph.view().zoom, SURFACE)) < 1.2; i++)
          await page.getByRole('button', { name: '放大' }).click()
        await h.shot(page, `graph-400x5-zoomed-${theme}.png`)
        await page.context().close()
      }
    }

    for (let round = 1; round <= rounds; round++) {
      const { page, ms } = await openPage(h.light)
      const loadAtFirst = load()
      // A press on a node would drag it: the pan starts on empty space nearest the middle.
      const box = await page.getByTestId('graph-canvas').boundingBox()
      const from = await page.evaluate(
        ([sel, cx, cy]) => {
          const g = document.querySelector(sel).__graph
          for (let r = 0; r < 400; r += 4)
            for (let a = 0; a < 16; a++) {
              const p = { x: cx + r * Math.cos((a * Math.PI) / 8), y: cy + r * Math.sin((a * Math.PI) / 8) }
              if (g.hit(p.x, p.y) === null) return p
            }
          return null
        },
        [SURFACE, box.x + box.width / 2, box.y + box.height / 2],
      )
      const pageFps = await fps(page, box, from)
      await page.context().close()

      const anchor = await h.freshPage()
      const anchorMs = await anchorFirstFrame(anchor, workspace)
      const anchorFps = await fps(anchor, { x: 0, y: 0, width: 1400, height: 918 })
      await anchor.context().close()
      const row = { label, round, pageMs: ms, anchorMs, pageFps, anchorFps, load: `${loadAtFirst}–${load()}` }
      rows.push(row)
      console.log(
        `${label}, round ${round}: first frame page ${(ms / 1000).toFixed(2)} s / anchor ${(anchorMs / 1000).toFixed(2)} s; ` +
          `fps page ${pageFps.toFixed(1)} / anchor ${anchorFps.toFixed(1)} (load ${row.load})`,
      )
    }
  }
  console.log('\n| graph (nodes / edges) | round | first frame: page / anchor | ratio | fps: page / anchor | ratio | load |')
  console.log('|---|---:|---:|---:|---:|---:|---|')
  for (const r of rows) {
    console.log(
      `| ${r.label} | ${r.round} | ${(r.pageMs / 1000).toFixed(2)} s / ${(r.anchorMs / 1000).toFixed(2)} s | ${(r.pageMs / r.anchorMs).toFixed(1)}× | ` +
        `${r.pageFps.toFixed(1)} / ${r.anchorFps.toFixed(1)} | ${(r.pageFps / r.anchorFps).toFixed(2)} | ${r.load} |`,
    )
  }
} finally {
  await h.cleanup()
}
