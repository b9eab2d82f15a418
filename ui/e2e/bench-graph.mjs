// Benchmark (run by hand, not a test): the graph page at a real user's scale, in
// Chromium against the real core. For each graph — 400 days of 2, 5 and 10 records
// a day, about 10k nodes / 30k edges (400 days of 24) and, with `--sizes …,250`, a
// catch-up of 100k records — built by the catch-up runner from record files, it
// measures:
//   - placing the graph's nodes (the first get_graph after the runner) and a later
//     get_graph, which only reads;
//   - the page: rail click → the frame after the first complete drawing (first
//     frame); the script time of one full drawing at the fitted view and zoomed in
//     to 1× (where a graph of up to 5,000 nodes and edges labels the most nodes on
//     screen) and 2× (where every graph labels its nodes); then, while panning and while zooming, the full
//     drawings per second and, apart, the moved copies of an earlier drawing per
//     second: once in a page opened afresh, the gesture starting at its first frame
//     (as a user who drags or wheels at once), and once after the page rested;
//   - the anchor: a one-pass Canvas 2D drawing of the same graph (fetched through the
//     same transport, every node and edge drawn in one pass per frame, labels from
//     1× zoom) on a canvas of the page's canvas's size, the same first frame, the
//     same two views and the same pan and zoom;
//   - with `--before <dist>` (the previous build: `vite build --mode testhost
//     --outDir <dist>`), the same for that page, in the same run;
// alternating the pages and the anchor, `--rounds` times, and prints one table
// with the machine's load beside each row.
//
// Each is watched from outside, as another page could: the Canvas 2D calls are
// wrapped, a drawing starts where the whole canvas is cleared (or filled) and is
// complete when the script that made it returns (its script time is the span
// between). A drawing that copies a canvas is a moved copy; one that made shapes
// (arc, rect, roundRect, ellipse, closed path or a filled rectangle) and copied nothing is a full
// drawing. The first frame waits for a full drawing of at least one shape per
// node. The pan and the zoom are driven inside the page: every animation frame
// gets a new pointer position or a wheel step, so each frame asks for a redraw,
// and the rates counted are those of completed drawings, not of frames.
//
//   node e2e/bench-graph.mjs --host <browser_host> --runner <catchup_runner>
//        [--sizes 2,5,10,24] [--rounds 2] [--seconds 3] [--before <dist>] [--no-build]
//
// TESSELOG_SCREENS=<folder> also keeps the 400 × 5 and 400 × 24 graphs fitted and at 1.2× and 3×,
// in both colour sets.
import { loadavg } from 'node:os'
import { join, resolve } from 'node:path'
import { benchVariants, buildTestPage, scriptArgs, startHarness } from './harness.mjs'
import { buildJournalWorkspace } from './graph-workspace.mjs'

const args = scriptArgs()
const opt = args.opt
const hostBin = opt('--host')
const runnerBin = opt('--runner')
const sizes = opt('--sizes', '2,5,10,24').split(',').map(Number)
const rounds = Number(opt('--rounds', 2))
const seconds = Number(opt('--seconds', 3))
const beforeDist = opt('--before')
const uiDir = resolve(import.meta.dirname, '..')
if (!hostBin || !runnerBin) {
  console.error(
    'usage: bench-graph.mjs --host <browser_host> --runner <catchup_runner> [--sizes 2,5,10,24] [--rounds N] [--seconds S] [--before <dist>] [--no-build]',
  )
  process.exit(2)
}
buildTestPage(args)

const SURFACE = '[data-testid="graph-surface"]'
const load = () => loadavg()[0].toFixed(1)
/** Full drawings timed at each view. */
const TIMED_DRAWS = 5
/** The zoomed-in views the drawings are timed at: labels show at 2× on every page, and at 1× in the smaller graphs, with more nodes on screen. */
const TIMED_ZOOMS = [1, 2]
/** The zooms the kept screenshots show. */
const SHOT_ZOOMS = [1.2, 3]
/** How long the page rests after opening before the rested measures. */
const REST_MS = 3000

/**
 * Installed in a page (before it draws): counts completed drawings by wrapping the
 * Canvas 2D calls. `window.__draws` keeps each drawing's end time, script time,
 * shape count and copy count; once a full drawing of at least `whole` shapes
 * ends, `firstFrame` is the time of the next animation frame (the one after the
 * frame that shows it).
 */
function installDrawCounter() {
  const proto = CanvasRenderingContext2D.prototype
  const state = { draws: [], whole: Infinity, firstFrame: null, current: null }
  window.__draws = state
  // `shape`: a rectangle that starts no drawing is a shape of the one under way.
  const starting = (original, shape) =>
    function (x, y, w, h) {
      const c = this.canvas
      if (shape && state.current) state.current.shapes++
      else if (!state.current && x <= 0 && y <= 0 && x + w >= c.width && y + h >= c.height) {
        const drawing = (state.current = { shapes: 0, copies: 0, began: performance.now() })
        // Runs once the script that is drawing has returned: the drawing is complete.
        queueMicrotask(() => {
          state.current = null
          const at = performance.now()
          state.draws.push({ at, ms: at - drawing.began, shapes: drawing.shapes, copies: drawing.copies })
          if (state.firstFrame === null && drawing.copies === 0 && drawing.shapes >= state.whole) {
            state.firstFrame = 'pending'
            requestAnimationFrame(() => (state.firstFrame = performance.now()))
          }
        })
      }
      return original.apply(this, arguments)
    }
  proto.clearRect = starting(proto.clearRect)
  proto.fillRect = starting(proto.fillRect, true)
  // A drawing that copies a canvas (a moving view shown from its last whole drawing).
  const drawImage = proto.drawImage
  proto.drawImage = function () {
    if (state.current) state.current.copies++
    return drawImage.apply(this, arguments)
  }
  for (const name of ['arc', 'rect', 'roundRect', 'ellipse', 'closePath']) {
    const original = proto[name]
    if (typeof original !== 'function') continue
    proto[name] = function () {
      if (state.current) state.current.shapes++
      return original.apply(this, arguments)
    }
  }
}

/** Waits in the page for the frame after the first drawing of the whole graph; its page time. */
async function firstFrameAt(page) {
  await page.waitForFunction(() => typeof window.__draws.firstFrame === 'number', null, { timeout: 600_000 })
  return page.evaluate(() => window.__draws.firstFrame)
}

/**
 * The anchor: one Canvas 2D pass per frame over every edge and node, pan on drag,
 * zoom on the wheel, on a canvas of `width` × `height` at the page's top left. Its
 * view is `window.__anchorView` (k, tx, ty).
 */
async function anchorFirstFrame(page, root, nodes, width, height) {
  await page.evaluate(installDrawCounter)
  const began = await page.evaluate(async ([root, nodes, w, h]) => {
    window.__draws.whole = nodes
    const began = performance.now()
    document.body.innerHTML = ''
    const canvas = document.createElement('canvas')
    canvas.style.cssText = `position:fixed;left:0;top:0;width:${w}px;height:${h}px`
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
    canvas.width = w
    canvas.height = h
    const ctx = canvas.getContext('2d')
    let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity
    for (let i = 0; i < xs.length; i++) {
      x0 = Math.min(x0, xs[i]); x1 = Math.max(x1, xs[i]); y0 = Math.min(y0, ys[i]); y1 = Math.max(y1, ys[i])
    }
    const view = (window.__anchorView = { k: Math.min((w - 80) / (x1 - x0 || 1), (h - 80) / (y1 - y0 || 1)), tx: 0, ty: 0 })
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
    const redraw = (window.__anchorRedraw = () => {
      if (queued) return
      queued = true
      requestAnimationFrame(() => {
        queued = false
        draw()
      })
    })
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
    return began
  }, [root, nodes, width, height])
  return (await firstFrameAt(page)) - began
}

/**
 * The median script time of `TIMED_DRAWS` full drawings at the current view: each
 * asked for by a wheel step too small to move the view (alternately in and out),
 * and waited for as a page shows it, however it shows the frames in between.
 */
async function timedDraws(page, x, y) {
  return page.evaluate(
    async ([x, y, n]) => {
      const state = window.__draws
      const target = document.elementFromPoint(x, y)
      const frame = () => new Promise((r) => requestAnimationFrame(r))
      const times = []
      for (let i = 0; i < n; i++) {
        await frame()
        const from = state.draws.length
        target.dispatchEvent(new WheelEvent('wheel', { deltaY: i % 2 ? 0.01 : -0.01, clientX: x, clientY: y, bubbles: true, cancelable: true }))
        const t0 = performance.now()
        for (;;) {
          await frame()
          const full = state.draws.slice(from).find((d) => d.copies === 0 && d.shapes > 0)
          if (full) {
            times.push(full.ms)
            break
          }
          if (performance.now() - t0 > 120_000) return null
        }
      }
      times.sort((a, b) => a - b)
      return times[Math.floor(times.length / 2)]
    },
    [x, y, TIMED_DRAWS],
  )
}

/**
 * Full drawings and moved copies per second (and animation frames per second)
 * while the pointer, pressed at (x, y), pans in a circle, then while the wheel
 * zooms in and out over the same point: `seconds` each, a new position or wheel
 * step every frame.
 */
async function redrawRates(page, x, y) {
  return page.evaluate(
    async ([x, y, ms]) => {
      const state = window.__draws
      const target = document.elementFromPoint(x, y)
      const frame = () => new Promise((r) => requestAnimationFrame(r))
      const mouse = (el, type, cx, cy) =>
        el.dispatchEvent(new MouseEvent(type, { clientX: cx, clientY: cy, bubbles: true, cancelable: true, button: 0, buttons: type === 'mouseup' ? 0 : 1 }))
      async function phase(step) {
        await frame()
        const drawn = state.draws.length
        const t0 = performance.now()
        let frames = 0
        while (performance.now() - t0 < ms) {
          step(frames++)
          await frame()
        }
        // The drawing asked for by the last step.
        await frame()
        const s = (performance.now() - t0) / 1000
        const draws = state.draws.slice(drawn)
        return {
          full: draws.filter((d) => d.copies === 0 && d.shapes > 0).length / s,
          copies: draws.filter((d) => d.copies > 0).length / s,
          frames: frames / s,
        }
      }
      mouse(target, 'mousedown', x, y)
      const pan = await phase((i) => mouse(window, 'mousemove', x + Math.sin(i / 6) * 200, y + Math.cos(i / 6) * 120 - 120))
      mouse(window, 'mouseup', x, y)
      const zoom = await phase((i) =>
        target.dispatchEvent(new WheelEvent('wheel', { deltaY: Math.floor(i / 15) % 2 === 0 ? -60 : 60, clientX: x, clientY: y, bubbles: true, cancelable: true })),
      )
      return { pan, zoom }
    },
    [x, y, seconds * 1000],
  )
}

/** The page's canvas: its box, its view (k, tx, ty: world → canvas pixels) and a point on empty space nearest its middle. */
async function pageCanvas(page) {
  return page.evaluate((sel) => {
    const el = document.querySelector(sel)
    const g = el.__graph
    const box = el.getBoundingClientRect()
    const v = g.view()
    const n = g.nodes()[0]
    const view = { k: v.zoom, tx: n.px - box.left - n.x * v.zoom, ty: n.py - box.top - n.y * v.zoom }
    const cx = box.left + box.width / 2
    const cy = box.top + box.height / 2
    // A press on a node would drag it: the pan starts on empty space.
    let empty = null
    for (let r = 0; r < 400 && !empty; r += 4)
      for (let a = 0; a < 16; a++) {
        const p = { x: cx + r * Math.cos((a * Math.PI) / 8), y: cy + r * Math.sin((a * Math.PI) / 8) }
        if (g.hit(p.x, p.y) === null) {
          empty = p
          break
        }
      }
    return { box: { left: box.left, top: box.top, width: box.width, height: box.height }, view, empty }
  }, SURFACE)
}

/** Presses 放大 until the page's zoom reaches `level`, then waits until its view rests. */
async function zoomPage(page, level) {
  for (let i = 0; i < 60 && (await page.evaluate((sel) => document.querySelector(sel).__graph.view().zoom, SURFACE)) < level; i++)
    await page.getByRole('button', { name: '放大' }).click()
  await page.waitForFunction((sel) => document.querySelector(sel).__graph.view().resting, SURFACE, { timeout: 120_000 })
}

/** Zooms the page's view to `level` about the canvas's middle in one wheel step, then waits until it rests. */
async function wheelZoomTo(page, level) {
  await page.evaluate(
    ([sel, level]) => {
      const el = document.querySelector(sel)
      const box = el.getBoundingClientRect()
      const k = el.__graph.view().zoom
      // The page zooms by exp(-deltaY × 0.0015) a step.
      const deltaY = -Math.log(level / k) / 0.0015
      el.dispatchEvent(new WheelEvent('wheel', { deltaY, clientX: box.left + box.width / 2, clientY: box.top + box.height / 2, bubbles: true, cancelable: true }))
    },
    [SURFACE, level],
  )
  await page.waitForFunction((sel) => document.querySelector(sel).__graph.view().resting, SURFACE, { timeout: 120_000 })
}

const variants = [...(beforeDist ? benchVariants(beforeDist) : [{ name: 'page', dist: join(uiDir, 'dist-testhost') }])]
const harnesses = []
for (const v of variants) harnesses.push(await startHarness({ hostBin, chromiumPath: '/usr/bin/chromium', distDir: v.dist, screens: process.env.TESSELOG_SCREENS }))
const h = harnesses.at(-1)
const rows = []
try {
  for (const perDay of sizes) {
    const workspace = harnesses[0].newFolder(`bench-${perDay}`)
    let t = performance.now()
    buildJournalWorkspace(runnerBin, workspace, { days: 400, perDay })
    const buildMs = performance.now() - t
    for (const hv of harnesses) await hv.invoke('open_workspace', { path: workspace })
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
    // click on the rail (its event) to the frame after the first drawing of the
    // whole graph. The time the test driver takes to deliver the click is not the
    // page's.
    async function openPage(hv, storage, { early = false } = {}) {
      const page = await hv.freshPage(storage)
      await hv.openWorkspace(page, workspace)
      await page.evaluate(installDrawCounter)
      await page.evaluate((n) => {
        window.__draws.whole = n
        window.__clickAt = null
        document.addEventListener('click', () => (window.__clickAt = performance.now()), { capture: true, once: true })
      }, n)
      await page.getByTitle('图谱').click()
      const at = await firstFrameAt(page)
      if (early) {
        // The gesture at once, while the analysis is still on its way.
        const c = await pageCanvas(page)
        const rates = await redrawRates(page, c.empty.x, c.empty.y)
        return { page, ms: at - (await page.evaluate(() => window.__clickAt)), rates }
      }
      // The analysis panel narrows the canvas when it comes: the views are read after it.
      await page.getByText('枢纽节点（度数）').waitFor({ timeout: 600_000 })
      await page.waitForFunction((sel) => document.querySelector(sel).__graph.view().resting, SURFACE, { timeout: 120_000 })
      return { page, ms: at - (await page.evaluate(() => window.__clickAt)) }
    }

    if (process.env.TESSELOG_SCREENS && (perDay === 5 || perDay === 24)) {
      for (const [theme, storage] of [['light', h.light], ['dark', h.dark]]) {
        const { page } = await openPage(h, storage)
        await h.shot(page, `graph-400x${perDay}-${theme}.png`)
        for (const level of SHOT_ZOOMS) {
          await wheelZoomTo(page, level)
          await h.shot(page, `graph-400x${perDay}-${level}x-${theme}.png`)
        }
        await page.context().close()
      }
    }

    for (let round = 1; round <= rounds; round++) {
      const measured = []
      let canvasBox = null
      let fitted = null
      let zoomed = []
      for (const [i, v] of variants.entries()) {
        const early = await openPage(harnesses[i], h.light, { early: true })
        await early.page.context().close()
        const { page, ms } = await openPage(harnesses[i], h.light)
        await page.waitForTimeout(REST_MS)
        const loadAtFirst = load()
        const c = await pageCanvas(page)
        canvasBox = c.box
        fitted = c.view
        const fitMs = await timedDraws(page, c.empty.x, c.empty.y)
        const rates = await redrawRates(page, c.empty.x, c.empty.y)
        // Zoomed in about the canvas's middle, where labels show.
        await page.getByRole('button', { name: '适应画布' }).click()
        const zoomMs = []
        zoomed = []
        for (const level of TIMED_ZOOMS) {
          await zoomPage(page, level)
          const z = await pageCanvas(page)
          zoomed.push(z.view)
          zoomMs.push(await timedDraws(page, z.box.left + z.box.width / 2, z.box.top + z.box.height / 2))
        }
        await page.context().close()
        measured.push({ name: v.name, first: ms, fitMs, zoomMs, rates, earlyRates: early.rates, load: `${loadAtFirst}–${load()}` })
      }

      // The anchor, on a canvas of the page's canvas's size, at the page's two views.
      const anchor = await h.freshPage()
      const loadAtFirst = load()
      const anchorMs = await anchorFirstFrame(anchor, workspace, n, Math.round(canvasBox.width), Math.round(canvasBox.height))
      const setView = (view) =>
        anchor.evaluate((v) => {
          Object.assign(window.__anchorView, v)
          window.__anchorRedraw()
          return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))
        }, view)
      await setView(fitted)
      const cx = Math.round(canvasBox.width / 2)
      const cy = Math.round(canvasBox.height / 2)
      const anchorFit = await timedDraws(anchor, cx, cy)
      const anchorRates = await redrawRates(anchor, cx, cy)
      const anchorZoom = []
      for (const view of zoomed) {
        await setView(view)
        anchorZoom.push(await timedDraws(anchor, cx, cy))
      }
      await anchor.context().close()
      // The one-pass canvas draws every frame whole from its first: its gesture at once is the same as after a rest.
      measured.push({ name: 'anchor', first: anchorMs, fitMs: anchorFit, zoomMs: anchorZoom, rates: anchorRates, earlyRates: anchorRates, load: `${loadAtFirst}–${load()}` })

      for (const m of measured) {
        rows.push({ label, round, ...m })
        const rate = (r) => `${r.full.toFixed(1)} full + ${r.copies.toFixed(1)} copies /s (${r.frames.toFixed(0)} frames/s)`
        console.log(
          `${label}, round ${round}, ${m.name}: first frame ${(m.first / 1000).toFixed(2)} s; full drawing ${m.fitMs?.toFixed(1)} ms fitted, ` +
            `${m.zoomMs.map((z, i) => `${z?.toFixed(1)} ms at ${zoomed[i].k.toFixed(2)}×`).join(', ')}; at once: pan ${rate(m.earlyRates.pan)}; zoom ${rate(m.earlyRates.zoom)}; ` +
            `rested: pan ${rate(m.rates.pan)}; zoom ${rate(m.rates.zoom)} (load ${m.load})`,
        )
      }
    }
  }
  const ms = (v) => (v === null || v === undefined ? '—' : v.toFixed(1))
  const r = (p) => `${p.full.toFixed(1)} / ${p.copies.toFixed(1)}`
  console.log(
    `\n| graph (nodes / edges) | round | drawn by | first frame | full drawing, fitted (ms) |${TIMED_ZOOMS.map((z) => ` full drawing, ${z}× (ms) |`).join('')} at once, panning: full / copies per s | at once, zooming | rested, panning | rested, zooming | load |`,
  )
  console.log(`|---|---:|---|---:|---:|${TIMED_ZOOMS.map(() => '---:|').join('')}---:|---:|---:|---:|---|`)
  for (const x of rows) {
    console.log(
      `| ${x.label} | ${x.round} | ${x.name} | ${(x.first / 1000).toFixed(2)} s | ${ms(x.fitMs)} |${x.zoomMs.map((z) => ` ${ms(z)} |`).join('')} ${r(x.earlyRates.pan)} | ${r(x.earlyRates.zoom)} | ${r(x.rates.pan)} | ${r(x.rates.zoom)} | ${x.load} |`,
    )
  }
} finally {
  for (const hv of harnesses) await hv.cleanup()
}
