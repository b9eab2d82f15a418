// Benchmark (run by hand, not a test): the graph page on a 10k-node / 30k-edge
// graph in Chromium against the real core. Measures the first render (click on
// the rail until the canvas has drawn every node) and the frames per second while
// panning and zooming, for the canvas as built and two variants set on the same
// page: without the viewport shortcuts, and cytoscape's WebGL renderer.
//
//   node e2e/bench-graph.mjs --host <browser_host> [--nodes 10000] [--edges 30000] [--no-build]
import { spawnSync } from 'node:child_process'
import { writeFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { startHarness } from './harness.mjs'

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

const h = await startHarness({ hostBin, chromiumPath: '/usr/bin/chromium', distDir: join(uiDir, 'dist-testhost') })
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

  const page = await h.freshPage()
  await h.openWorkspace(page, workspace)
  const cyOf = () => document.querySelector('[data-testid="graph-canvas"] > div')?._cyreg?.cy
  const start = performance.now()
  await page.getByTitle('图谱').click()
  await page.waitForFunction(
    ([cyOfSrc, n]) => {
      const cy = new Function(`return (${cyOfSrc})()`)()
      return cy && cy.nodes().length === n
    },
    [cyOf.toString(), NODES],
    { timeout: 120_000, polling: 16 },
  )
  // The first frame after the elements are in.
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))
  const firstRenderMs = performance.now() - start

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
  report.push(`first render (rail click → all nodes drawn): ${firstRenderMs.toFixed(0)} ms`)
  report.push(`pan/zoom, canvas as built (hideEdgesOnViewport + textureOnViewport): ${(await fps()).toFixed(1)} fps`)

  await page.evaluate(() => {
    const r = document.querySelector('[data-testid="graph-canvas"] > div')._cyreg.cy.renderer()
    r.hideEdgesOnViewport = false
    r.textureOnViewport = false
  })
  report.push(`pan/zoom, without the viewport shortcuts: ${(await fps()).toFixed(1)} fps`)

  // The same elements and style on a WebGL canvas in place of the page's one.
  const webgl = await page.evaluate(async () => {
    const holder = document.querySelector('[data-testid="graph-canvas"] > div')
    const old = holder._cyreg.cy
    const Core = old.constructor
    const elements = old.json().elements
    const style = old.style().json()
    old.destroy()
    const el = document.createElement('div')
    el.style.cssText = 'position:absolute;inset:0'
    holder.replaceWith(el)
    const began = performance.now()
    const cy = new Core({
      container: el,
      elements,
      style,
      layout: { name: 'preset', fit: true, padding: 40 },
      renderer: { name: 'canvas', webgl: true },
      hideEdgesOnViewport: true,
      textureOnViewport: false,
    })
    el._cyreg = { cy }
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))
    const gl = document.createElement('canvas').getContext('webgl2')
    return { ms: performance.now() - began, nodes: cy.nodes().length, webgl2: !!gl }
  })
  report.push(`WebGL renderer (webgl2 available: ${webgl.webgl2}): first render ${webgl.ms.toFixed(0)} ms`)
  try {
    report.push(`pan/zoom, WebGL renderer: ${(await fps()).toFixed(1)} fps`)
  } catch (e) {
    report.push(`pan/zoom, WebGL renderer: the page failed (${String(e).split('\n')[0]})`)
  }
  await page.context().close()
} finally {
  await h.cleanup()
}
