// The graph page against the real core: edges confirmed from the edge bar, a
// click that is not an edit, a drag that is, undo and redo.
import { writeFileSync } from 'node:fs'
import { join } from 'node:path'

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

export default async function ({ test, check, waitUntil, freshPage, openWorkspace, invoke, newFolder, shot, light, dark }) {
  const workspace = newFolder('graph-ws')
  await invoke('open_workspace', { path: workspace })
  writeFileSync(join(workspace, '.system', 'graph.json'), JSON.stringify(fixture, null, 2))

  /** A page on the graph page, with the canvas drawn; `sent` lists the commands the page called. */
  async function graphPage(storage = {}) {
    const page = await freshPage(storage)
    const sent = []
    page.on('request', (req) => {
      if (req.url().endsWith('/invoke') && req.method() === 'POST') sent.push(JSON.parse(req.postData()))
    })
    await openWorkspace(page, workspace)
    await page.getByTitle('图谱').click()
    await page.getByText('拖拽节点调整位置；点选连线确认/删除关联。').waitFor()
    await page.waitForFunction(() => document.querySelector('[data-testid="graph-canvas"] > div')?._cyreg?.cy?.nodes().length === 5)
    return { page, sent }
  }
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
}
