// Benchmark (run by hand, not a test): the graph page on a 10k-node / 30k-edge
// graph in Chromium against the real core. Measures the first render (click on
// the rail until the canvas has drawn every node) and the frames per second while
// panning and zooming for the page as built; then, on the same page, the same
// elements redrawn in the full and the economical form of the stylesheet (twice,
// alternating, so neither gains from going second), and on cytoscape's WebGL
// renderer.
//
//   node e2e/bench-graph.mjs --host <browser_host> [--nodes 10000] [--edges 30000] [--no-build]
import { spawnSync } from 'node:child_process'
import { readFileSync, writeFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { startHarness } from './harness.mjs'
import ts from 'typescript'

const argv = process.argv.slice(2)
const opt = (name, fallback) => {
  const i = argv.indexOf(name)
  return i >= 0 ? argv[i + 1] : fallback
}
const hostBin = opt('--host')
const NODES = Number(opt('--nodes', 10000))
const EDGES = Number(opt('--edges', 30000))
const uiDir = resolve(import.meta.dirname, '..')
if (!hostBin) {
  console.error('usage: bench-graph.mjs --host <browser_host> [--nodes N] [--edges M] [--no-build]')
  process.exit(2)
}
if (!argv.includes('--no-build')) {
  const r = spawnSync(join(uiDir, 'node_modules/.bin/vite'), ['build', '--mode', 'testhost', '--logLevel', 'warn'], { cwd: uiDir, stdio: 'inherit' })
  if (r.status !== 0) process.exit(1)
}

// The page's graph model (types only beyond itself), for its two stylesheets.
const modelSource = readFileSync(join(uiDir, 'src/views/graph/graphModel.ts'), 'utf8')
const model = await import(
  'data:text/javascript,' +
    encodeURIComponent(ts.transpileModule(modelSource, { compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 } }).outputText)
)
const large = model.isLargeGraph({ nodes: { length: NODES }, edges: { length: EDGES } })

/** A deterministic graph: goals, topics and records at stored positions in the placement area. */
function makeGraph(n, m) {
  // mulberry32: small, seeded, and exact in 32-bit integer arithmetic
  let seed = 42
  const rand = () => {
    seed = (seed + 0x6d2b79f5) | 0
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed)
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
  const nodes = []
  for (let i = 0; i < n; i++) {
    const x = 20 + rand() * 720
    const y = 20 + rand() * 480
    if (i % 50 === 0) nodes.push({ type: 'goal', id: `g_${i}`, name: `目标 ${i}`, progress: i % 101, x, y })
    else if (i % 5 === 0) nodes.push({ type: 'topic', id: `t_${i}`, name: `主题 ${i}`, x, y })
    else nodes.push({ type: 'record', id: `r_${i}`, date: '2025-03-01', time: '09:30', title: `记录 ${i}`, x, y })
  }
  const edges = []
  const seen = new Set()
  while (edges.length < m) {
    const a = nodes[Math.floor(rand() * n)].id
    const b = nodes[Math.floor(rand() * n)].id
    const id = `e_${a}_${b}`
    if (a === b || seen.has(id)) continue
    seen.add(id)
    edges.push({ id, from: a, to: b, weight: 1, source: 'llm', confirmed: edges.length % 3 !== 0 })
  }
  return { version: '2025-01-01T00:00:00Z', nodes, edges, layout: { algorithm: 'simple', timestamp: '2025-01-01T00:00:00Z' } }
}

const h = await startHarness({ hostBin, chromiumPath: '/usr/bin/chromium', distDir: join(uiDir, 'dist-testhost'), screens: process.env.TESSELOG_SCREENS })
try {
  const workspace = h.newFolder('bench')
  await h.invoke('open_workspace', { path: workspace })
  writeFileSync(join(workspace, '.system', 'graph.json'), JSON.stringify(makeGraph(NODES, EDGES)))

  let t = performance.now()
  await h.invoke('get_graph', { root: workspace })
  const getGraphMs = performance.now() - t
  t = performance.now()
  await h.invoke('get_graph_insights', { root: workspace })
  const insightsMs = performance.now() - t

  /** Opens the graph page; answers the milliseconds from the rail click to the first frame with every node. */
  async function openGraph(page) {
    await h.openWorkspace(page, workspace)
    const start = performance.now()
    await page.getByTitle('图谱').click()
    await page.waitForFunction(
      (n) => document.querySelector('[data-testid="graph-canvas"] > div')?._cyreg?.cy?.nodes().length === n,
      NODES,
      { timeout: 120_000, polling: 16 },
    )
    // The first frame after the elements are in.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))
    return performance.now() - start
  }

  // With TESSELOG_SCREENS set: the page as built in both colour sets, whole and
  // zoomed in past the zoom where every label shows.
  if (process.env.TESSELOG_SCREENS) {
    for (const [theme, storage] of [['light', h.light], ['dark', h.dark]]) {
      const shown = await h.freshPage(storage)
      await openGraph(shown)
      await h.shot(shown, `graph-large-${theme}.png`)
      await shown.evaluate(() => {
        const cy = document.querySelector('[data-testid="graph-canvas"] > div')._cyreg.cy
        cy.zoom({ level: 2.5, renderedPosition: { x: cy.width() / 2, y: cy.height() / 2 } })
      })
      await shown.waitForTimeout(3000)
      await h.shot(shown, `graph-large-zoomed-${theme}.png`)
      await shown.context().close()
    }
  }

  const page = await h.freshPage()
  const firstRenderMs = await openGraph(page)

  /** Frames per second in the page while the mouse pans and the wheel zooms over the canvas. */
  async function fps() {
    const box = await page.getByTestId('graph-canvas').boundingBox()
    const cx = box.x + box.width / 2
    const cy = box.y + box.height / 2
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
    // Stored positions pack the nodes into a small area, so the pointer lands on
    // one: made pannable for the measure, a press there pans instead of moving it.
    await page.evaluate(() => document.querySelector('[data-testid="graph-canvas"] > div')._cyreg?.cy.nodes().panify())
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
      document.querySelector('[data-testid="graph-canvas"] > div')._cyreg?.cy.nodes().unpanify()
      return window.__frames
    })
    return frames / ((Date.now() - began) / 1000)
  }

  // Printed as they come: a slow step still leaves the figures before it.
  const report = { push: (line) => console.log(line) }
  report.push(`graph: ${NODES} nodes, ${EDGES} edges (stored positions)`)
  report.push(`core: get_graph ${getGraphMs.toFixed(0)} ms, get_graph_insights ${insightsMs.toFixed(0)} ms (over HTTP)`)
  report.push(`page as built (${large ? 'economical' : 'full'} form): first render (rail click → all nodes drawn) ${firstRenderMs.toFixed(0)} ms`)
  report.push(`page as built: pan/zoom ${(await fps()).toFixed(1)} fps`)

  // The page's own elements on a new canvas in its place, drawn in both forms of
  // the stylesheet (taken from the page's source), each measured the same way.
  const holderSel = '[data-testid="graph-canvas"] > div'
  await page.evaluate((sel) => {
    const holder = document.querySelector(sel)
    const old = holder._cyreg.cy
    window.__bench = { Core: old.constructor, elements: old.json().elements, options: old.json() }
    old.destroy()
  }, holderSel)
  async function redraw(name, style, extra = {}) {
    const ms = await page.evaluate(
      async ([sel, style, extra]) => {
        const holder = document.querySelector(sel)
        holder._cyreg?.cy?.destroy()
        const el = document.createElement('div')
        el.style.cssText = 'position:absolute;inset:0'
        holder.replaceWith(el)
        const { Core, elements, options } = window.__bench
        const began = performance.now()
        const cy = new Core({
          container: el,
          elements,
          style,
          layout: { name: 'preset', fit: true, padding: 40 },
          minZoom: options.minZoom,
          maxZoom: options.maxZoom,
          wheelSensitivity: 0.3,
          boxSelectionEnabled: false,
          hideEdgesOnViewport: true,
          textureOnViewport: true,
          ...extra,
        })
        el._cyreg = { cy }
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))
        return performance.now() - began
      },
      [holderSel, style, extra],
    )
    report.push(`${name}: first render ${ms.toFixed(0)} ms`)
  }
  const communities = new Map([['0', 0]])
  const forms = [
    ['full form (curved edges with arrowheads, every label)', model.graphStylesheet(communities, false)],
    ['economical form (straight edges, labels from a readable zoom)', model.graphStylesheet(communities, true)],
  ]
  for (const round of [1, 2]) {
    for (const [name, style] of forms) {
      await redraw(`${name}, round ${round}`, style)
      report.push(`${name}, round ${round}: pan/zoom ${(await fps()).toFixed(1)} fps`)
    }
  }

  // Cytoscape's WebGL renderer, economical form. Without a GPU the web view
  // draws WebGL in software; the frame rate is measured with a time limit.
  await redraw('WebGL renderer, economical form', forms[1][1], { renderer: { name: 'canvas', webgl: true }, textureOnViewport: false })
  const limit = new Promise((r) => setTimeout(() => r(null), 120_000))
  const webglFps = await Promise.race([fps().catch((e) => String(e).split('\n')[0]), limit])
  report.push(`WebGL renderer: pan/zoom ${typeof webglFps === 'number' ? webglFps.toFixed(1) + ' fps' : webglFps === null ? 'no result within 2 minutes' : 'the page failed (' + webglFps + ')'}`)
  await page.context().close()
} finally {
  await h.cleanup()
}
