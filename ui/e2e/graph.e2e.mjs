// The graph page against the real core: edges confirmed from the edge bar, a
// click that is not an edit, a drag that is, undo and redo; and a year of records
// at five a day (about 2,200 nodes), built by the catch-up runner: spread out when
// first opened, a dragged node kept, and every interaction of the page. What the
// canvas drew is read through its read-only test hook; every action goes through
// the mouse and the page's own controls.
import { writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { buildJournalWorkspace } from './graph-workspace.mjs'

const node = (n) => ({ x: 100, y: 100, ...n })
const fixture = {
  version: '2025-01-01T00:00:00Z',
  nodes: [
    node({ type: 'goal', id: 'g_learn', name: '学英语', progress: 40, x: 380, y: 80 }),
    node({ type: 'topic', id: 't_vocab', name: '词汇', x: 200, y: 260 }),
    node({ type: 'topic', id: 't_listen', name: '听力', x: 560, y: 260 }),
    node({ type: 'record', id: 'r_20250301_0930', date: '2025-03-01', time: '09:30', title: '背单词', x: 120, y: 440 }),
    node({ type: 'record', id: 'r_20250302_2000', date: '2025-03-02', time: '20:00', title: '听播客', x: 640, y: 440 }),
  ],
  edges: [
    { id: 'g2t_g_learn_t_vocab', from: 'g_learn', to: 't_vocab', weight: 1, source: 'user', confirmed: true },
    { id: 'g2t_g_learn_t_listen', from: 'g_learn', to: 't_listen', weight: 1, source: 'user', confirmed: true },
    { id: 'e_r_20250301_0930_t_vocab', from: 'r_20250301_0930', to: 't_vocab', weight: 1, source: 'user', confirmed: true },
    { id: 'e_t_listen_r_20250302_2000', from: 't_listen', to: 'r_20250302_2000', weight: 0.8, source: 'llm', confirmed: false },
  ],
  layout: { algorithm: 'simple', timestamp: '2025-01-01T00:00:00Z' },
}

const SURFACE = '[data-testid="graph-surface"]'

/** Runs `fn(hook, arg)` in the page, with the canvas's read-only test hook. */
const drawn = (page, fn, arg) =>
  page.evaluate(
    ([surface, source, arg]) => new Function('g', 'arg', `return (${source})(g, arg)`)(document.querySelector(surface).__graph, arg),
    [SURFACE, fn.toString(), arg],
  )

/** Waits until `fn(hook, arg)` in the page is truthy; returns its value. */
const drawnUntil = async (page, fn, arg, timeout = 30_000) =>
  (
    await page.waitForFunction(
      ([surface, source, arg]) => {
        const g = document.querySelector(surface)?.__graph
        return g ? new Function('g', 'arg', `return (${source})(g, arg)`)(g, arg) : null
      },
      [SURFACE, fn.toString(), arg],
      { timeout },
    )
  ).jsonValue()

/** Where a node (or an edge's midpoint) is on the page, by id. */
const onPage = (page, id) =>
  drawn(
    page,
    (g, id) => {
      const n = g.nodes().find((x) => x.id === id) ?? g.edges().find((x) => x.id === id)
      return { x: n.px, y: n.py }
    },
    id,
  )

/** Presses 放大 until the view's zoom reaches `level`. */
async function zoomTo(page, level) {
  for (let i = 0; i < 40 && (await drawn(page, (g) => g.view().zoom)) < level; i++) await page.getByRole('button', { name: '放大' }).click()
  // While the view moves, frames show the last whole drawing scaled; what is
  // labelled is known once it rests and is drawn whole again.
  await drawnUntil(page, (g) => g.view().resting)
}

export default async function ({ test, check, waitUntil, freshPage, openWorkspace, invoke, newFolder, shot, light, dark, runnerBin }) {
  const workspace = newFolder('graph-ws')
  await invoke('open_workspace', { path: workspace })
  writeFileSync(join(workspace, '.system', 'graph.json'), JSON.stringify(fixture, null, 2))

  /**
   * A page on the graph page of `root`, with `count` nodes drawn; `sent` lists the
   * commands the page called.
   */
  async function openGraph(root, count, storage = {}) {
    const page = await freshPage(storage)
    const sent = []
    page.on('request', (req) => {
      if (req.url().endsWith('/invoke') && req.method() === 'POST') sent.push(JSON.parse(req.postData()))
    })
    await openWorkspace(page, root)
    await page.getByTitle('图谱').click()
    await page.getByText('拖拽节点调整位置；点选连线确认/删除关联。').waitFor()
    await drawnUntil(page, (g, n) => g.nodes().length === n && g.view().frames > 0, count, 180_000)
    // The analysis panel comes after the graph and narrows the canvas: the places
    // read from the canvas are the ones after it came.
    await page.getByText('枢纽节点（度数）').waitFor({ timeout: 180_000 })
    return { page, sent }
  }
  const graphPage = (storage = {}) => openGraph(workspace, 5, storage)
  const stored = async (id) => (await invoke('get_graph', { root: workspace })).nodes.find((n) => n.id === id)

  await test('graph page keeps stored positions and shows the analysis panel', async () => {
    const { page } = await graphPage(light)
    const positions = await drawn(page, (g) => g.nodes().map((n) => [n.id, n.x, n.y]))
    check(
      JSON.stringify(positions) === JSON.stringify(fixture.nodes.map((n) => [n.id, n.x, n.y])),
      `stored positions shown as they are, got ${JSON.stringify(positions)}`,
    )
    await page.getByText('枢纽节点（度数）').waitFor()
    await page.getByText('PageRank').waitFor()
    await shot(page, 'graph-light.png')
    await page.context().close()
    const darkPage = (await graphPage(dark)).page
    await darkPage.getByText('枢纽节点（度数）').waitFor()
    await shot(darkPage, 'graph-dark.png')
    await darkPage.context().close()
  })

  await test('selecting an unconfirmed edge and 确认 stores it confirmed', async () => {
    const { page } = await graphPage()
    const at = await onPage(page, 'e_t_listen_r_20250302_2000')
    await page.mouse.click(at.x, at.y)
    await page.getByText('已选关联：t_listen → r_20250302_2000（AI 关联未确认）').waitFor()
    await page.getByRole('button', { name: '确认' }).click()
    const edge = await waitUntil(async () => {
      const e = (await invoke('get_graph', { root: workspace })).edges.find((x) => x.id === 'e_t_listen_r_20250302_2000')
      return e?.confirmed ? e : null
    }, 'the edge stored as confirmed')
    check(edge.source === 'user' && edge.weight === 0.8, `kept its weight, source user: ${JSON.stringify(edge)}`)
    await page.getByTestId('edge-bar').waitFor({ state: 'detached' })
    await page.context().close()
  })

  await test('a click on a node sends no move_node; a drag sends one; undo and redo move it back and forth', async () => {
    const { page, sent } = await graphPage()
    const before = await stored('t_vocab')
    // A plain click on one node…
    const a = await onPage(page, 't_vocab')
    await page.mouse.click(a.x, a.y)
    // …then a real drag of another.
    const b = await onPage(page, 'r_20250301_0930')
    await page.mouse.move(b.x, b.y)
    await page.mouse.down()
    for (let i = 1; i <= 8; i++) await page.mouse.move(b.x + i * 8, b.y - i * 6)
    await page.mouse.up()
    const move = await waitUntil(() => sent.find((c) => c.cmd === 'move_node'), 'move_node after the drag')
    check(move.args.nodeId === 'r_20250301_0930', `the dragged node was sent, got ${JSON.stringify(move.args)}`)
    check(sent.filter((c) => c.cmd === 'move_node').length === 1, 'only the drag was sent, the click was not')
    const moved = await waitUntil(async () => {
      const n = await stored('r_20250301_0930')
      return n.x !== 120 || n.y !== 440 ? n : null
    }, 'the new position stored')
    check(moved.x > 120 && moved.y < 440 && moved.x <= 740 && moved.y >= 20, `dragged right and up: ${JSON.stringify(moved)}`)
    const after = await stored('t_vocab')
    check(after.x === before.x && after.y === before.y, 'the clicked node kept its stored position')

    await page.getByRole('button', { name: '撤销' }).click()
    await waitUntil(async () => {
      const n = await stored('r_20250301_0930')
      return n.x === 120 && n.y === 440
    }, 'undo puts the node back')
    // The canvas follows the stored position once the graph comes back.
    await drawnUntil(page, (g) => {
      const p = g.nodes().find((n) => n.id === 'r_20250301_0930')
      return p.x === 120 && p.y === 440
    })
    await page.getByRole('button', { name: '重做' }).click()
    await waitUntil(async () => {
      const n = await stored('r_20250301_0930')
      return n.x === moved.x && n.y === moved.y
    }, 'redo moves it again')
    await page.context().close()
  })

  // The analysis comes after the graph and rebuilds the canvas's scene (community
  // borders): held here until a real drag is under way, then let through.
  await test('a drag of the view or of a node that the analysis interrupts follows the pointer to the release', async () => {
    for (const pressOn of ['empty space', 't_listen']) {
      const page = await freshPage()
      const sent = []
      page.on('request', (req) => {
        if (req.url().endsWith('/invoke') && req.method() === 'POST') sent.push(JSON.parse(req.postData()))
      })
      let asked
      const analysisAsked = new Promise((r) => (asked = r))
      let release
      const held = new Promise((r) => (release = r))
      await page.route('**/invoke', async (route) => {
        if (route.request().postDataJSON()?.cmd === 'get_graph_insights') {
          asked()
          await held
        }
        await route.fallback()
      })
      await openWorkspace(page, workspace)
      await page.getByTitle('图谱').click()
      await drawnUntil(page, (g) => g.nodes().length === 5 && g.view().frames > 0)
      await analysisAsked
      const from =
        pressOn === 'empty space'
          ? await drawn(page, (g) => {
              const box = document.querySelector('[data-testid="graph-surface"]').getBoundingClientRect()
              for (let y = box.top + 20; y < box.bottom; y += 10)
                for (let x = box.left + 20; x < box.right; x += 10) if (g.hit(x, y) === null) return { x, y }
              return null
            })
          : await onPage(page, pressOn)
      const before = await drawn(page, (g) => Object.fromEntries(g.nodes().map((n) => [n.id, [n.px, n.py]])))
      await page.mouse.move(from.x, from.y)
      await page.mouse.down()
      await page.mouse.move(from.x + 40, from.y + 20, { steps: 4 })
      release()
      await page.getByText('枢纽节点（度数）').waitFor()
      await page.mouse.move(from.x + 120, from.y + 60, { steps: 4 })
      await page.mouse.up()
      const after = await drawn(page, (g) => Object.fromEntries(g.nodes().map((n) => [n.id, [n.px, n.py]])))
      const shifted = (id) => [after[id][0] - before[id][0], after[id][1] - before[id][1]]
      const near = ([dx, dy], [ex, ey]) => Math.abs(dx - ex) < 1 && Math.abs(dy - ey) < 1
      if (pressOn === 'empty space') {
        check(
          Object.keys(before).every((id) => near(shifted(id), [120, 60])),
          `the view moved with the pointer by (120, 60): ${JSON.stringify(Object.keys(before).map((id) => [id, shifted(id)]))}`,
        )
        check(!sent.some((c) => c.cmd === 'move_node'), 'a pan moves no node')
      } else {
        check(near(shifted(pressOn), [120, 60]), `the node stayed under the pointer: moved by ${JSON.stringify(shifted(pressOn))}`)
        check(near(shifted('g_learn'), [0, 0]), 'the other nodes stayed')
        const move = await waitUntil(() => sent.find((c) => c.cmd === 'move_node'), 'move_node after the drag')
        check(move.args.nodeId === pressOn, `the dragged node was sent: ${JSON.stringify(move.args)}`)
      }
      await page.context().close()
    }
  })

  // Nodes stored close together, as in a whole graph where a record sits 25 px
  // under its goal: no label is drawn over another node.
  await test('labels lie over no other node, and hovering a node names it', async () => {
    const near = newFolder('graph-near')
    await invoke('open_workspace', { path: near })
    const nearGraph = {
      ...fixture,
      nodes: [
        node({ type: 'goal', id: 'g_fit', name: '健身', progress: 10, x: 380, y: 200 }),
        node({ type: 'record', id: 'r_run', date: '2025-03-01', time: '07:00', title: '跑步五公里', x: 380, y: 225 }),
        node({ type: 'topic', id: 't_cardio', name: '有氧', x: 200, y: 420 }),
        node({ type: 'record', id: 'r_stretch', date: '2025-03-02', time: '07:00', title: '拉伸', x: 600, y: 440 }),
        node({ type: 'goal', id: 'g_read', name: '阅读', progress: 0, x: 120, y: 60 }),
      ],
      edges: [
        { id: 'g2t_g_fit_t_cardio', from: 'g_fit', to: 't_cardio', weight: 1, source: 'user', confirmed: true },
        { id: 'e_r_run_t_cardio', from: 'r_run', to: 't_cardio', weight: 1, source: 'user', confirmed: true },
      ],
    }
    writeFileSync(join(near, '.system', 'graph.json'), JSON.stringify(nearGraph, null, 2))
    const { page } = await openGraph(near, 5)
    const overlaps = await drawnUntil(page, (g) => {
      if (!g.view().resting) return null
      const k = g.view().zoom
      const nodes = g.nodes()
      const out = []
      for (const n of nodes) {
        const b = n.labelBox
        if (!b) {
          if (n.labelled) out.push(`${n.id} labelled where?`)
          continue
        }
        for (const o of nodes) {
          const r = (o.type === 'goal' ? 22 : 18) * k
          if (o !== n && b.x < o.px + r && o.px - r < b.x + b.w && b.y < o.py + r && o.py - r < b.y + b.h) out.push(`${n.id} over ${o.id}`)
        }
      }
      return { out, labelled: nodes.filter((n) => n.labelled).map((n) => n.id).sort() }
    })
    check(overlaps.out.length === 0, `labels over other nodes: ${overlaps.out.join(', ')}`)
    check(overlaps.labelled.includes('g_fit') && overlaps.labelled.includes('r_run'), `the goal and the record close to it both labelled: ${overlaps.labelled}`)
    await shot(page, 'graph-near.png')

    const cardio = await onPage(page, 't_cardio')
    await page.mouse.move(cardio.x + 3, cardio.y + 2)
    const tip = page.getByRole('tooltip')
    await tip.waitFor()
    check((await tip.textContent()) === '有氧', `the hovered node named: ${await tip.textContent()}`)
    const box = await page.getByTestId('graph-surface').boundingBox()
    await page.mouse.move(box.x + box.width - 5, box.y + 5)
    await tip.waitFor({ state: 'detached' })
    await page.context().close()
  })

  // ---- a year of records ----
  const year = newFolder('graph-year')
  let yearBuilt = false
  /** The year's graph page with every node drawn. */
  async function yearPage(storage = {}) {
    if (!yearBuilt) {
      if (!runnerBin) throw new Error('these tests need the catch-up runner (--runner)')
      buildJournalWorkspace(runnerBin, year, { days: 400, perDay: 5 })
      await invoke('open_workspace', { path: year })
      yearBuilt = true
    }
    const total = (await invoke('get_graph', { root: year })).nodes.length
    const { page, sent } = await openGraph(year, total, storage)
    return { page, sent, total }
  }
  /** Searches a record's unique label: the view centres on it (the search hit). */
  async function centreOnRecord(page, label) {
    await page.getByPlaceholder('搜索节点…').fill(label)
    return drawnUntil(page, (g) => {
      const hits = g.nodes().filter((n) => n.highlight)
      const v = g.view()
      const box = document.querySelector('[data-testid="graph-surface"]').getBoundingClientRect()
      if (hits.length !== 1) return null
      const [n] = hits
      return Math.abs(n.px - box.left - v.width / 2) < 1 && Math.abs(n.py - box.top - v.height / 2) < 1 ? n : null
    })
  }

  await test('a year at five records a day opens spread out, not in a stripe', async () => {
    const { page, total } = await yearPage(light)
    check(total > 2000, `about 2,200 nodes, got ${total}`)
    const spread = await drawn(page, (g) => {
      const ys = g.nodes().map((n) => n.py)
      return { span: Math.max(...ys) - Math.min(...ys), height: g.view().height }
    })
    check(spread.span >= spread.height / 2, `drawn y values span ${spread.span} of a ${spread.height} px canvas`)
    await shot(page, 'graph-year-light.png')
    await zoomTo(page, 2)
    await shot(page, 'graph-year-zoomed-light.png')
    await page.context().close()
    const dark_ = (await yearPage(dark)).page
    await shot(dark_, 'graph-year-dark.png')
    await zoomTo(dark_, 2)
    await shot(dark_, 'graph-year-zoomed-dark.png')
    await dark_.context().close()
  })

  await test('on the year graph: a dragged node stays after reopening; undo and redo move it', async () => {
    const { page, sent } = await yearPage()
    const target = await centreOnRecord(page, '记录200-2')
    await zoomTo(page, 1.5)
    const a = await onPage(page, target.id)
    const before = (await invoke('get_graph', { root: year })).nodes.find((n) => n.id === target.id)
    await page.mouse.move(a.x, a.y)
    await page.mouse.down()
    for (let i = 1; i <= 8; i++) await page.mouse.move(a.x + i * 10, a.y + i * 6)
    await page.mouse.up()
    const move = await waitUntil(() => sent.find((c) => c.cmd === 'move_node'), 'move_node after the drag')
    check(move.args.nodeId === target.id && sent.filter((c) => c.cmd === 'move_node').length === 1, `the record moved: ${JSON.stringify(move.args)}`)
    const moved = await waitUntil(async () => {
      const n = (await invoke('get_graph', { root: year })).nodes.find((x) => x.id === target.id)
      return n.x !== before.x ? n : null
    }, 'the drop stored')
    check(moved.x > before.x && moved.y > before.y, `dragged right and down: ${JSON.stringify(before)} → ${JSON.stringify(moved)}`)
    await page.context().close()

    const again = await yearPage()
    const shown = await drawn(again.page, (g, id) => g.nodes().find((n) => n.id === id), target.id)
    check(Math.abs(shown.x - moved.x) < 0.01 && Math.abs(shown.y - moved.y) < 0.01, `reopened at ${JSON.stringify(shown)}, stored ${JSON.stringify(moved)}`)
    // Undo and redo: the node follows its stored place on the canvas.
    const shownAt = (to) =>
      drawnUntil(
        again.page,
        (g, [id, x, y]) => {
          const p = g.nodes().find((n) => n.id === id)
          return Math.abs(p.x - x) < 0.01 && Math.abs(p.y - y) < 0.01
        },
        [target.id, to.x, to.y],
      )
    await again.page.getByRole('button', { name: '撤销' }).click()
    await shownAt(before)
    await again.page.getByRole('button', { name: '重做' }).click()
    await shownAt(moved)
    await again.page.context().close()
  })

  await test('on the year graph: select, labels, edge confirm and delete, topic focus, search, goal focus, analysis panel', async () => {
    const { page } = await yearPage()
    const far = await drawn(page, (g) => g.view().zoom)
    check(far < 0.6, `fitted far out, zoom ${far}`)
    check((await drawn(page, (g) => g.nodes().filter((n) => n.labelled).length)) === 0, 'no labels while too small to read')

    // Search highlights the hit, centres the view on it and labels it at any zoom.
    const hit = await centreOnRecord(page, '记录399-4')
    check(hit.labelled && hit.label === '记录399-4', `the search hit is labelled: ${JSON.stringify(hit)}`)

    // A click selects the node under the pointer; the selected node keeps its
    // label when the view is fitted again. A graph this large (over 5,000 nodes
    // and edges) labels its nodes from 2× on.
    await page.getByRole('button', { name: '清除搜索' }).click()
    await zoomTo(page, 2)
    const at = await onPage(page, hit.id)
    await page.mouse.click(at.x, at.y)
    await drawnUntil(page, (g, id) => g.nodes().find((n) => n.selected)?.id === id && g.view().resting, hit.id)
    const near = await drawn(page, (g) => g.nodes().filter((n) => n.labelled).length)
    check(near > 1, `labels shown once zoomed in: ${near}`)
    await page.getByRole('button', { name: '适应画布' }).click()
    await drawnUntil(page, (g, id) => g.view().zoom < 0.6 && g.nodes().filter((n) => n.labelled).map((n) => n.id).join() === id, hit.id)

    // Unconfirmed edges of two records, each clicked between nodes, near its
    // record end: one confirmed from the bar, the other deleted.
    const edgeOf = async (label) => {
      const record = await centreOnRecord(page, label)
      await zoomTo(page, 2)
      const pick = await drawn(
        page,
        (g, id) => {
          const byId = new Map(g.nodes().map((n) => [n.id, n]))
          for (const e of g.edges()) {
            if (e.confirmed || (e.from !== id && e.to !== id)) continue
            const [r, o] = e.from === id ? [byId.get(e.from), byId.get(e.to)] : [byId.get(e.to), byId.get(e.from)]
            for (let f = 0.1; f < 0.9; f += 0.05) {
              const p = { x: r.px + (o.px - r.px) * f, y: r.py + (o.py - r.py) * f }
              if (Math.hypot(p.x - r.px, p.y - r.py) > 30 && g.hit(p.x, p.y) === null) return { ...e, at: p }
            }
          }
          return null
        },
        record.id,
      )
      await page.getByRole('button', { name: '清除搜索' }).click()
      return pick
    }
    let confirmEdge = null
    for (let d = 10; !confirmEdge && d < 60; d++) confirmEdge = await edgeOf(`记录${d}-0`)
    check(confirmEdge, 'the year graph has unconfirmed edges')
    await page.mouse.click(confirmEdge.at.x, confirmEdge.at.y)
    await page.getByText(`已选关联：${confirmEdge.from} → ${confirmEdge.to}（AI 关联未确认）`).waitFor()
    await page.getByTestId('edge-bar').getByRole('button', { name: '确认' }).click()
    await waitUntil(async () => (await invoke('get_graph', { root: year })).edges.find((e) => e.id === confirmEdge.id)?.confirmed, 'the edge confirmed')
    await page.getByTestId('edge-bar').waitFor({ state: 'detached' })
    await drawnUntil(page, (g, id) => g.edges().find((e) => e.id === id)?.confirmed, confirmEdge.id)
    let deleteEdge = null
    for (let d = 100; !deleteEdge && d < 150; d++) deleteEdge = await edgeOf(`记录${d}-1`)
    await page.mouse.click(deleteEdge.at.x, deleteEdge.at.y)
    await page.getByText(`已选关联：${deleteEdge.from} → ${deleteEdge.to}（AI 关联未确认）`).waitFor()
    await page.getByTestId('edge-bar').getByRole('button', { name: '删除关联' }).click()
    await waitUntil(async () => !(await invoke('get_graph', { root: year })).edges.some((e) => e.id === deleteEdge.id), 'the edge deleted')
    await drawnUntil(page, (g, id) => !g.edges().some((e) => e.id === id), deleteEdge.id)

    // Topic focus fades all but the topic and its neighbours.
    const topic = await drawn(page, (g) => {
      const t = g.nodes().find((n) => n.type === 'topic')
      const near = new Set([t.id])
      for (const e of g.edges()) {
        if (e.from === t.id) near.add(e.to)
        if (e.to === t.id) near.add(e.from)
      }
      return { name: t.label, id: t.id, near: near.size, total: g.nodes().length }
    })
    await page.getByTitle('按主题聚焦（无关节点变暗）').selectOption(topic.name)
    await drawnUntil(
      page,
      (g, [id, faded]) => g.nodes().filter((n) => n.faded).length === faded && !g.nodes().find((n) => n.id === id).faded,
      [topic.id, topic.total - topic.near],
    )
    await page.getByTitle('按主题聚焦（无关节点变暗）').selectOption('')
    await drawnUntil(page, (g) => g.nodes().every((n) => !n.faded))

    // The analysis panel: a row centres and selects its node.
    await page.getByText('枢纽节点（度数）').waitFor()
    const hub = await invoke('get_graph_insights', { root: year })
    await page.getByTitle(`${hub.godNodes[0].label}（${hub.godNodes[0].nodeType}）`).first().click()
    await drawnUntil(page, (g, id) => {
      const n = g.nodes().find((x) => x.selected)
      const box = document.querySelector('[data-testid="graph-surface"]').getBoundingClientRect()
      return n?.id === id && g.view().zoom >= 1.2 && Math.abs(n.px - box.left - g.view().width / 2) < 1
    }, hub.godNodes[0].id)

    // Goal focus: the goal, its topics and their records, the goal as the tree's root.
    await page.getByTitle(/^学英语（\d+ 主题/).click()
    await page.getByText(/^聚焦目标：学英语 · /).waitFor()
    const { goalY, topY, recordY } = await drawnUntil(page, (g) => {
      const nodes = g.nodes()
      const goals = nodes.filter((n) => n.type === 'goal')
      const topics = nodes.filter((n) => n.type === 'topic')
      const records = nodes.filter((n) => n.type === 'record')
      if (goals.length !== 1 || topics.length === 0 || records.length === 0) return null
      return { goalY: goals[0].y, topY: Math.min(...topics.map((n) => n.y)), recordY: Math.min(...records.map((n) => n.y)) }
    })
    check(goalY < topY && topY < recordY, `the goal above its topics, they above the records: ${goalY}, ${topY}, ${recordY}`)
    await shot(page, 'graph-year-goal-focus.png')
    await page.context().close()
  })
}
