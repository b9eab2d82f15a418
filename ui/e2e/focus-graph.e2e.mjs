// The graph page from the keyboard: where the focus goes after each action that
// closes or removes the control that had it (e2e/focus-walk.mjs), and the canvas
// worked by its keys alone.
import { writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { pressOn, walkPage } from './focus-walk.mjs'

const SURFACE = '[data-testid="graph-surface"]'
const node = (n) => ({ x: 100, y: 100, ...n })
const fixture = {
  version: '2025-01-01T00:00:00Z',
  nodes: [
    node({ type: 'goal', id: 'g_learn', name: '学英语', progress: 40, x: 380, y: 80 }),
    node({ type: 'topic', id: 't_vocab', name: '词汇', x: 200, y: 260 }),
    node({ type: 'topic', id: 't_listen', name: '听力', x: 560, y: 260 }),
    node({ type: 'record', id: 'r_1', date: '2025-03-01', time: '09:30', title: '背单词', x: 120, y: 440 }),
    node({ type: 'record', id: 'r_2', date: '2025-03-02', time: '20:00', title: '听播客', x: 640, y: 440 }),
  ],
  edges: [
    { id: 'g2t_g_learn_t_vocab', from: 'g_learn', to: 't_vocab', weight: 1, source: 'user', confirmed: true },
    { id: 'g2t_g_learn_t_listen', from: 'g_learn', to: 't_listen', weight: 1, source: 'user', confirmed: true },
    { id: 'e_r_1_t_vocab', from: 'r_1', to: 't_vocab', weight: 0.8, source: 'llm', confirmed: false },
    { id: 'e_t_listen_r_2', from: 't_listen', to: 'r_2', weight: 0.8, source: 'llm', confirmed: false },
  ],
  layout: { algorithm: 'simple', timestamp: '2025-01-01T00:00:00Z' },
}

/** What the canvas shows as selected, through its read-only test hook. */
const selection = (page) =>
  page.evaluate((sel) => {
    const g = document.querySelector(sel).__graph
    return { node: g.nodes().find((n) => n.selected)?.id ?? null, edge: g.edges().find((e) => e.selected)?.id ?? null }
  }, SURFACE)

export default (h) =>
  walkPage(h, {
    title: '图谱',
    rail: '图谱',
    pageId: 'graph',
    async setup({ invoke, newFolder, useFakeAi, fake }) {
      const ws = newFolder()
      await invoke('open_workspace', { path: ws })
      writeFileSync(join(ws, '.system', 'graph.json'), JSON.stringify(fixture, null, 2))
      await useFakeAi(ws)
      fake.setFallback({ text: JSON.stringify({ entities: [{ name: '口语', type: 'topic' }], relationships: [['口语', '听力', '练习']] }) })
      return ws
    },
    walks: [
      {
        name: 'the canvas from its keys: an arrow selects a node, Tab its edges, Enter confirms an AI edge',
        focus: /<canvas>/,
        async run({ page, check, invoke, ws, shot }) {
          const canvas = page.locator(SURFACE)
          await page.getByText('枢纽节点（度数）').waitFor()
          await canvas.focus()
          // From the middle: the nearest node, then right to 听力.
          await canvas.press('ArrowUp')
          for (let i = 0; i < 4 && (await selection(page)).node !== 't_listen'; i++) await canvas.press('ArrowRight')
          check((await selection(page)).node === 't_listen', 'the arrows reach 听力')
          await page.getByTestId('graph-announcer').filter({ hasText: '已选节点：听力' }).waitFor()
          // Its edges: 学英语 → 听力, then 听力 → 听播客 (the AI's).
          await canvas.press('Tab')
          await canvas.press('Tab')
          check((await selection(page)).edge === 'e_t_listen_r_2', 'Tab reaches the AI edge of 听力')
          await page.getByTestId('edge-bar').filter({ hasText: 'AI 关联未确认' }).waitFor()
          const scheme = await page.evaluate(() => (document.documentElement.classList.contains('dark') ? 'dark' : 'light'))
          await shot(page, `graph-keys-${scheme}.png`)
          await canvas.press('Enter')
          await page.getByTestId('edge-bar').waitFor({ state: 'detached' })
          const stored = (await invoke('get_graph', { root: ws })).edges.find((e) => e.id === 'e_t_listen_r_2')
          check(stored?.confirmed === true, 'Enter confirmed the edge')
        },
      },
      {
        name: '确认 in the edge bar goes back to the canvas',
        focus: /<canvas>/,
        async run({ page }) {
          const canvas = page.locator(SURFACE)
          await canvas.focus()
          // 词汇's edges: 学英语 → 词汇, then 背单词 → 词汇 (the AI's).
          await canvas.press('Escape')
          await canvas.press('ArrowLeft')
          for (let i = 0; i < 4 && (await selection(page)).node !== 't_vocab'; i++) await canvas.press('ArrowLeft')
          await canvas.press('Tab')
          await canvas.press('Tab')
          await pressOn(page.getByTestId('edge-bar').getByRole('button', { name: '确认' }), 'Enter')
          await page.getByTestId('edge-bar').waitFor({ state: 'detached' })
        },
      },
      {
        name: 'a successful 抽取 goes back to 抽取 in the toolbar',
        focus: /<button> 抽取/,
        async run({ page }) {
          await pressOn(page.getByRole('button', { name: '抽取', exact: true }).first(), 'Enter')
          const overlay = page.getByRole('dialog', { name: '从文本抽取' })
          await overlay.waitFor()
          await page.keyboard.type('练习口语时听了播客。')
          await pressOn(overlay.getByRole('button', { name: '抽取' }), 'Enter')
          await overlay.waitFor({ state: 'detached' })
        },
      },
    ],
  })
