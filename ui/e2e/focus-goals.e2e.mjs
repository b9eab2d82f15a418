// The goals page from the keyboard: where the focus goes after each action that
// closes, disables or removes the control that had it (e2e/focus-walk.mjs).
import { pressOn, walkPage } from './focus-walk.mjs'

const pad = (n) => String(n).padStart(2, '0')
const zero = { initiative: 0, focus: 0, persistence: 0, affect: 0, reflection: 0 }

export default (h) =>
  walkPage(h, {
    title: '目标',
    rail: '目标',
    pageId: 'goal',
    async setup({ invoke, newFolder, useFakeAi }) {
      const ws = newFolder()
      const d = new Date()
      const today = `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`
      for (const [time, title, topic] of [
        ['09:00', '相图计算', '相图'],
        ['10:00', '文献综述', '综述'],
        ['11:00', '组会汇报', '组会'],
        ['14:00', '课程准备', '教学'],
      ])
        await invoke('save_record', {
          root: ws,
          skipClearDraft: true,
          record: { date: today, time, title, content: `${title}的过程`, ratings: zero, goal: null, topics: [topic], filename: '' },
        })
      await invoke('create_goal', { root: ws, name: '博士论文' })
      await useFakeAi(ws)
      return ws
    },
    walks: [
      {
        name: '新目标 then Escape goes back to 新目标',
        focus: /新目标/,
        async run({ page }) {
          await pressOn(page.getByRole('button', { name: '新目标' }), 'Enter')
          const field = page.getByPlaceholder('目标名（≤30 字）')
          await field.waitFor()
          await field.press('Escape')
          await field.waitFor({ state: 'detached' })
        },
      },
      {
        name: '新目标, a name, Enter goes back to 新目标',
        focus: /新目标/,
        async run({ page }) {
          await pressOn(page.getByRole('button', { name: '新目标' }), 'Enter')
          await page.getByPlaceholder('目标名（≤30 字）').waitFor()
          await page.keyboard.type('教学改革')
          await page.keyboard.press('Enter')
          await page.locator('[data-goal-row]').filter({ hasText: '教学改革' }).waitFor()
          await page.getByPlaceholder('目标名（≤30 字）').waitFor({ state: 'detached' })
        },
      },
      {
        name: '重命名目标, a name, Enter goes back to 重命名目标',
        focus: /重命名目标/,
        async run({ page }) {
          await pressOn(page.getByRole('button', { name: '重命名目标' }), 'Enter')
          const field = page.getByPlaceholder('新目标名（≤30 字）')
          await field.waitFor()
          const before = await field.inputValue()
          await page.keyboard.press('End')
          await page.keyboard.type('二')
          await page.keyboard.press('Enter')
          await page.locator('[data-goal-row]').filter({ hasText: `${before}二` }).waitFor()
          await field.waitFor({ state: 'detached' })
        },
      },
      {
        name: 'Enter on a 待分配 topic chip goes to the next chip',
        focus: /<div> .*归入目标/,
        async run({ page }) {
          const pool = page.locator('[data-drop-zone="__unassigned__"]')
          const chip = pool.locator('[data-topic-chip]').first()
          const name = await chip.getAttribute('data-topic-chip')
          await pressOn(chip, 'Enter')
          await page.locator(`[data-drop-zone^="g_"] [data-topic-chip="${name}"]`).waitFor()
          await pool.locator(`[data-topic-chip="${name}"]`).waitFor({ state: 'detached' })
        },
      },
      {
        name: '创建目标 on an AI goal suggestion goes to the next suggestion',
        focus: /创建目标/,
        async run({ page, fake }) {
          fake.reset()
          fake.push({
            text: JSON.stringify([
              { name: '材料计算', reason: '近期多条相图工作', suggestedTopics: [] },
              { name: '课程建设', reason: '每周的课程准备', suggestedTopics: [] },
            ]),
          })
          await pressOn(page.getByRole('button', { name: 'AI 推荐目标' }), 'Enter')
          const first = page.locator('[data-suggestion="材料计算"]')
          await first.waitFor()
          await pressOn(first.getByRole('button', { name: '创建目标' }), 'Enter')
          await first.waitFor({ state: 'detached' })
          await page.locator('[data-goal-row]').filter({ hasText: '材料计算' }).waitFor()
        },
      },
      {
        name: 'dismissing the last AI goal suggestion goes back to AI 推荐目标',
        focus: /AI 推荐目标/,
        async run({ page, fake }) {
          const card = page.locator('[data-suggestion]').first()
          if (!(await card.count())) {
            fake.reset()
            fake.push({ text: JSON.stringify([{ name: '课程建设', reason: '每周的课程准备', suggestedTopics: [] }]) })
            await page.getByRole('button', { name: 'AI 推荐目标' }).click()
            await card.waitFor()
          }
          await pressOn(card.getByRole('button', { name: '忽略' }), 'Enter')
          await card.waitFor({ state: 'detached' })
        },
      },
    ],
  })
