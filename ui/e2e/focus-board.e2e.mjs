// The topic board from the keyboard: where the focus goes after each action that
// closes, disables or removes the control that had it (e2e/focus-walk.mjs).
import { pressOn, walkPage } from './focus-walk.mjs'

const pad = (n) => String(n).padStart(2, '0')
const zero = { initiative: 0, focus: 0, persistence: 0, affect: 0, reflection: 0 }
const drafts = JSON.stringify([
  { title: '补充相图实验', content: '在 800K 下补测两组样品', date: null, confidence: 0.8, rationale: '缺少实验对照' },
  { title: '整理计算数据', content: '把三次计算结果汇总成表', date: null, confidence: 0.6, rationale: '结果分散' },
])

export default (h) =>
  walkPage(h, {
    title: '看板',
    rail: '看板',
    pageId: 'board',
    storage: { board_onboarded: '1' },
    async setup({ invoke, newFolder, useFakeAi }) {
      const ws = newFolder()
      const d = new Date()
      const today = `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`
      const records = [
        ['08:00', '相图计算', ['科研/相图']],
        ['08:30', '相图复核', ['科研/相图']],
        ['09:00', '综述初稿', ['科研/综述']],
        ['09:30', '组会汇报', ['组会']],
        ['10:00', '教学准备', ['教学']],
        ...Array.from({ length: 4 }, (_, i) => [`1${i + 1}:00`, `未分类记录 ${i + 1}`, []]),
      ]
      for (const [time, title, topics] of records)
        await invoke('save_record', {
          root: ws,
          skipClearDraft: true,
          record: { date: today, time, title, content: `${title}的过程`, ratings: zero, goal: null, topics, filename: '' },
        })
      for (const name of ['空主题甲', '空主题乙', '空主题丙']) await invoke('create_topic', { root: ws, name })
      await useFakeAi(ws)
      return ws
    },
    walks: [
      {
        name: '新主题, a name, Enter goes back to 新主题',
        focus: /新主题/,
        async run({ page }) {
          await pressOn(page.getByRole('button', { name: '新主题' }), 'Enter')
          const field = page.getByPlaceholder('主题名（可用 / 分级，如 科研/相图）')
          await field.waitFor()
          await page.keyboard.type('新建的主题')
          await page.keyboard.press('Enter')
          await page.locator('[data-topic-tree]').getByTitle('新建的主题', { exact: true }).waitFor()
          await field.waitFor({ state: 'detached' })
        },
      },
      {
        name: "Escape in the rename panel goes back to the tree row's 重命名",
        focus: /重命名「组会」/,
        async run({ page }) {
          const tree = page.locator('[data-topic-tree]')
          await pressOn(tree.getByTitle('组会', { exact: true }), 'Enter')
          await pressOn(tree.getByRole('button', { name: '重命名「组会」' }), 'Enter')
          const field = page.getByPlaceholder('新主题名（≤30 字）')
          await field.waitFor()
          await field.press('Escape')
          await field.waitFor({ state: 'detached' })
        },
      },
      {
        name: 'a rename that merges goes to the next row of the tree',
        focus: /重命名「/,
        async run({ page }) {
          const tree = page.locator('[data-topic-tree]')
          await pressOn(tree.getByTitle('教学', { exact: true }), 'Enter')
          await pressOn(tree.getByRole('button', { name: '重命名「教学」' }), 'Enter')
          const field = page.getByPlaceholder('新主题名（≤30 字）')
          await field.waitFor()
          await field.fill('')
          await page.keyboard.type('组会')
          await page.keyboard.press('Enter')
          await page.getByText('已合并「教学」到「组会」').waitFor()
          await tree.getByTitle('教学', { exact: true }).waitFor({ state: 'detached' })
        },
      },
      {
        name: '删除 confirmed goes to the next row of the tree',
        focus: /删除「/,
        async run({ page }) {
          const tree = page.locator('[data-topic-tree]')
          await pressOn(tree.getByRole('button', { name: '删除「空主题甲」' }), 'Enter')
          await page.getByRole('dialog').getByRole('button', { name: '确定' }).waitFor()
          await page.keyboard.press('Enter')
          await page.getByRole('dialog').waitFor({ state: 'detached' })
          await page.getByText('已删除主题「空主题甲」').waitFor()
          await tree.getByTitle('空主题甲', { exact: true }).waitFor({ state: 'detached' })
        },
      },
      {
        name: '清理空主题 confirmed goes to the page’s main action',
        focus: /新主题/,
        async run({ page }) {
          await pressOn(page.getByRole('button', { name: /^清理空主题/ }), 'Enter')
          await page.getByRole('dialog').getByRole('button', { name: '确定' }).waitFor()
          await page.keyboard.press('Enter')
          await page.getByRole('dialog').waitFor({ state: 'detached' })
          await page.getByText(/已删除 \d+ 个空主题/).waitFor()
          await page.getByRole('button', { name: /^清理空主题/ }).waitFor({ state: 'detached' })
        },
      },
      {
        name: '全部保存为记录 in the draft panel goes back to AI 生成工作记录',
        focus: /AI 生成工作记录/,
        async run({ page, fake }) {
          fake.reset()
          fake.push({ text: drafts })
          const tree = page.locator('[data-topic-tree]')
          await pressOn(tree.getByTitle('科研/相图', { exact: true }), 'Enter')
          await pressOn(page.getByRole('button', { name: 'AI 生成工作记录' }), 'Enter')
          await page.getByText('草稿 2').waitFor()
          await pressOn(page.getByRole('button', { name: '全部保存为记录' }), 'Enter')
          await page.getByText('已为「科研/相图」生成 2 条工作记录').waitFor()
          await page.getByRole('button', { name: '全部保存为记录' }).waitFor({ state: 'detached' })
        },
      },
      {
        name: '分配到主题 ▼ then a topic goes back to 分配到主题',
        focus: /分配到主题/,
        async run({ page }) {
          const card = page.locator('[data-drop-zone="__unclassified__"] [data-card]').first()
          await card.focus()
          if (!(await page.getByRole('button', { name: '退出批量' }).count())) await page.keyboard.press('m')
          await page.keyboard.press(' ')
          await pressOn(page.getByRole('button', { name: '分配到主题 ▼' }), 'Enter')
          await page.getByPlaceholder('搜索主题…').last().waitFor()
          await page.keyboard.type('组会')
          await page.keyboard.press('Tab')
          await page.keyboard.press('Enter')
          await page.getByText('已将 1 条记录归入主题').waitFor()
        },
      },
    ],
  })
