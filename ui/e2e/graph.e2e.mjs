// The graph page against the real core: edges confirmed from the edge bar, a
// click that is not an edit, a drag that is, undo and redo; and a year of records
// at five a day (about 2,200 nodes), built by the catch-up runner: spread out when
// first opened, a dragged node kept, and every interaction of the page.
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

/** Where an element of the canvas is on the page, by id (the canvas keeps its instance on its container). */
const onPage = (page, id) =>
  page.evaluate((id) => {
    const container = document.querySelector('[data-testid="graph-canvas"] > div')
    const cy = container._cyreg.cy
    const el = cy.getElementById(id)
    const p = el.isNode() ? el.renderedPosition() : el.renderedMidpoint()
    const box = container.getBoundingClientRect()
    return { x: box.left + p.x, y: box.top + p.y }
  }, id)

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
    await page.waitForFunction((n) => document.querySelector('[data-testid="graph-canvas"] > div')?._cyreg?.cy?.nodes().length === n, count, {
      timeout: 180_000,
    })
    return { page, sent }
  }
  const graphPage = (storage = {}) => openGraph(workspace, 5, storage)
  const stored = async (id) => (await invoke('get_graph', { root: workspace })).nodes.find((n) => n.id === id)

  await test('graph page keeps stored positions and shows the analysis panel', async () => {
    const { page } = await graphPage(light)
    const positions = await page.evaluate(() =>
      document.querySelector('[data-testid="graph-canvas"] > div')._cyreg.cy.nodes().map((n) => [n.id(), n.position().x, n.position().y]),
    )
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
    await page.waitForFunction(() => {
      const p = document.querySelector('[data-testid="graph-canvas"] > div')._cyreg.cy.getElementById('r_20250301_0930').position()
      return p.x === 120 && p.y === 440
    })
    await page.getByRole('button', { name: '重做' }).click()
    await waitUntil(async () => {
      const n = await stored('r_20250301_0930')
      return n.x === moved.x && n.y === moved.y
    }, 'redo moves it again')
    await page.context().close()
  })

  // ---- a year of records ----
  const year = newFolder('graph-year')
  let yearBuilt = false
  /** The year's graph page with every node drawn; `cy(fn, arg)` runs `fn(cy, arg)` in the page. */
  async function yearPage(storage = {}) {
    if (!yearBuilt) {
      if (!runnerBin) throw new Error('these tests need the catch-up runner (--runner)')
      buildJournalWorkspace(runnerBin, year, { days: 400, perDay: 5 })
      await invoke('open_workspace', { path: year })
      yearBuilt = true
    }
    const total = (await invoke('get_graph', { root: year })).nodes.length
    const { page, sent } = await openGraph(year, total, storage)
    const cy = (fn, arg) =>
      page.evaluate(([source, arg]) => new Function('cy', 'arg', `return (${source})(cy, arg)`)(document.querySelector('[data-testid="graph-canvas"] > div')._cyreg.cy, arg), [
        fn.toString(),
        arg,
      ])
    return { page, sent, cy, total }
  }

  await test('a year at five records a day opens spread out, not in a stripe', async () => {
    const { page, cy, total } = await yearPage(light)
    check(total > 2000, `about 2,200 nodes, got ${total}`)
    const drawn = await cy((cy) => {
      const ys = cy.nodes().map((n) => n.renderedPosition().y)
      return { span: Math.max(...ys) - Math.min(...ys), height: cy.height() }
    })
    check(drawn.span >= drawn.height / 2, `drawn y values span ${drawn.span} of a ${drawn.height} px canvas`)
    await shot(page, 'graph-year-light.png')
    await cy((cy) => cy.zoom({ level: 1.2, renderedPosition: { x: cy.width() / 2, y: cy.height() / 2 } }))
    await shot(page, 'graph-year-zoomed-light.png')
    await page.context().close()
    const dark_ = (await yearPage(dark)).page
    await shot(dark_, 'graph-year-dark.png')
    await dark_.evaluate(() => {
      const cy = document.querySelector('[data-testid="graph-canvas"] > div')._cyreg.cy
      cy.zoom({ level: 1.2, renderedPosition: { x: cy.width() / 2, y: cy.height() / 2 } })
    })
    await shot(dark_, 'graph-year-zoomed-dark.png')
    await dark_.context().close()
  })

  await test('on the year graph: a dragged node stays after reopening; undo and redo move it', async () => {
    const { page, cy, sent } = await yearPage()
    // Zoomed in on a record; the drag takes whichever node lies on top there.
    await cy((cy) => {
      cy.zoom(1.5)
      cy.center(cy.nodes('.record')[0])
    })
    const box = await page.getByTestId('graph-canvas').boundingBox()
    const a = { x: box.x + box.width / 2, y: box.y + box.height / 2 }
    const stored = (await invoke('get_graph', { root: year })).nodes
    await page.mouse.move(a.x, a.y)
    await page.mouse.down()
    for (let i = 1; i <= 8; i++) await page.mouse.move(a.x + i * 10, a.y + i * 6)
    await page.mouse.up()
    const move = await waitUntil(() => sent.find((c) => c.cmd === 'move_node'), 'move_node after the drag')
    const id = move.args.nodeId
    const before = stored.find((n) => n.id === id)
    check(sent.filter((c) => c.cmd === 'move_node').length === 1 && before, `one node moved: ${JSON.stringify(move.args)}`)
    const moved = await waitUntil(async () => {
      const n = (await invoke('get_graph', { root: year })).nodes.find((x) => x.id === id)
      return n.x !== before.x ? n : null
    }, 'the drop stored')
    await page.context().close()

    const again = await yearPage()
    const shown = await again.cy((cy, id) => cy.getElementById(id).position(), id)
    check(Math.abs(shown.x - moved.x) < 0.01 && Math.abs(shown.y - moved.y) < 0.01, `reopened at ${JSON.stringify(shown)}, stored ${JSON.stringify(moved)}`)
    // Undo and redo: the node follows its stored place on the canvas.
    const shownAt = (to) =>
      again.page.waitForFunction(
        ([id, x, y]) => {
          const p = document.querySelector('[data-testid="graph-canvas"] > div')._cyreg.cy.getElementById(id).position()
          return Math.abs(p.x - x) < 0.01 && Math.abs(p.y - y) < 0.01
        },
        [id, to.x, to.y],
      )
    await again.page.getByRole('button', { name: '撤销' }).click()
    await shownAt(before)
    await again.page.getByRole('button', { name: '重做' }).click()
    await shownAt(moved)
    await again.page.context().close()
  })

  await test('on the year graph: select, labels, edge confirm and delete, topic focus, search, goal focus, analysis panel', async () => {
    const { page, cy } = await yearPage()
    // A click selects the node under the pointer, and the selected node shows its
    // label at any zoom.
    await cy((cy) => {
      cy.zoom(1.5)
      cy.center(cy.nodes('.topic')[0])
    })
    const box = await page.getByTestId('graph-canvas').boundingBox()
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2)
    await page.waitForFunction(() => document.querySelector('[data-testid="graph-canvas"] > div')._cyreg.cy.nodes(':selected').length === 1)
    const labelZoom = await cy((cy) => cy.nodes(':selected')[0].pstyle('min-zoomed-font-size').value)
    check(labelZoom === 0, `the selected node's label is drawn at every zoom, got ${labelZoom}`)

    // An unconfirmed edge: selected, confirmed from the bar; another deleted.
    const edges = await cy((cy) => cy.edges('.unconfirmed').slice(0, 2).map((e) => e.id()))
    check(edges.length === 2, 'the year graph has unconfirmed edges')
    await cy((cy, id) => cy.getElementById(id).select(), edges[0])
    await page.getByTestId('edge-bar').getByRole('button', { name: '确认' }).click()
    await waitUntil(async () => (await invoke('get_graph', { root: year })).edges.find((e) => e.id === edges[0])?.confirmed, 'the edge confirmed')
    await page.getByTestId('edge-bar').waitFor({ state: 'detached' })
    await page.waitForFunction((id) => document.querySelector('[data-testid="graph-canvas"] > div')._cyreg.cy.getElementById(id).hasClass('confirmed'), edges[0])
    await cy((cy, id) => cy.getElementById(id).select(), edges[1])
    await page.getByTestId('edge-bar').getByRole('button', { name: '删除关联' }).click()
    await waitUntil(async () => !(await invoke('get_graph', { root: year })).edges.some((e) => e.id === edges[1]), 'the edge deleted')
    await page.waitForFunction((id) => document.querySelector('[data-testid="graph-canvas"] > div')._cyreg.cy.getElementById(id).empty(), edges[1])

    // Topic focus fades all but the topic and its neighbours.
    const topic = await cy((cy) => {
      const t = cy.nodes('.topic')[0]
      return { name: t.data('label'), id: t.id(), near: t.closedNeighborhood('node').length, total: cy.nodes().length }
    })
    await page.getByTitle('按主题聚焦（无关节点变暗）').selectOption(topic.name)
    await page.waitForFunction(
      ([id, faded]) => {
        const cy = document.querySelector('[data-testid="graph-canvas"] > div')._cyreg.cy
        return cy.nodes('.faded').length === faded && !cy.getElementById(id).hasClass('faded')
      },
      [topic.id, topic.total - topic.near],
    )
    await page.getByTitle('按主题聚焦（无关节点变暗）').selectOption('')
    await page.waitForFunction(() => document.querySelector('[data-testid="graph-canvas"] > div')._cyreg.cy.nodes('.faded').length === 0)

    // Search highlights the matches, centres the view on them, and labels them.
    await page.getByPlaceholder('搜索节点…').fill('记录399-4')
    await page.waitForFunction(() => document.querySelector('[data-testid="graph-canvas"] > div')._cyreg.cy.nodes('.highlight').length === 1)
    await waitUntil(async () => {
      const at = await cy((cy) => {
        const p = cy.nodes('.highlight')[0].renderedPosition()
        return { dx: Math.abs(p.x - cy.width() / 2), dy: Math.abs(p.y - cy.height() / 2), w: cy.width(), h: cy.height() }
      })
      return at.dx < at.w / 20 && at.dy < at.h / 20
    }, 'the view centred on the search hit')
    const hitLabel = await cy((cy) => cy.nodes('.highlight')[0].pstyle('min-zoomed-font-size').value)
    check(hitLabel === 0, `a search hit's label is drawn at every zoom, got ${hitLabel}`)
    await page.getByRole('button', { name: '清除搜索' }).click()

    // The analysis panel: a row focuses its node.
    await page.getByText('枢纽节点（度数）').waitFor()
    const hub = await invoke('get_graph_insights', { root: year })
    await page.getByTitle(`${hub.godNodes[0].label}（${hub.godNodes[0].nodeType}）`).first().click()
    await page.waitForFunction((id) => document.querySelector('[data-testid="graph-canvas"] > div')._cyreg.cy.getElementById(id).selected(), hub.godNodes[0].id)

    // Goal focus: the goal, its topics and their records, the goal as the tree's root.
    await page.getByTitle(/^学英语（\d+ 主题/).click()
    await page.getByText(/^聚焦目标：学英语 · /).waitFor()
    const focus = await page.waitForFunction(() => {
      const cy = document.querySelector('[data-testid="graph-canvas"] > div')._cyreg.cy
      const goal = cy.nodes('.goal')
      if (goal.length !== 1 || cy.nodes('.topic').length === 0) return null
      const topY = Math.min(...cy.nodes('.topic').map((n) => n.position().y))
      return { goalY: goal[0].position().y, topY }
    })
    const { goalY, topY } = await focus.jsonValue()
    check(goalY < topY, `the goal above its topics: ${goalY} vs ${topY}`)
    await page.context().close()
  })
}
