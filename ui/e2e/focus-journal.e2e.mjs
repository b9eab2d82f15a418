// The journal from the keyboard: where the focus goes after each action that
// closes, disables or removes the control that had it (e2e/focus-walk.mjs).
import { pressOn, walkPage } from './focus-walk.mjs'

const pad = (n) => String(n).padStart(2, '0')
const zero = { initiative: 0, focus: 0, persistence: 0, affect: 0, reflection: 0 }
const organised = JSON.stringify({ title: '整理后的标题', content: '整理后的正文：完成了相图计算', ratings: zero, goal: null, suggestedGoal: null, topics: ['相图'] })

export default (h) =>
  walkPage(h, {
    title: '日志',
    pageId: 'record',
    async setup({ invoke, newFolder, useFakeAi }) {
      const ws = newFolder()
      const d = new Date()
      const today = `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`
      for (const [time, title] of [
        ['09:00', '相图计算'],
        ['10:00', '文献综述'],
      ])
        await invoke('save_record', {
          root: ws,
          skipClearDraft: true,
          record: { date: today, time, title, content: `${title}的过程`, ratings: zero, goal: null, topics: [], filename: '' },
        })
      await useFakeAi(ws)
      return ws
    },
    walks: [
      {
        name: '退出编辑 (Enter) goes back to the card of the record',
        focus: /相图计算/,
        async run({ page }) {
          await pressOn(page.locator('[data-record-filename]').filter({ hasText: '相图计算' }), 'Enter')
          await page.getByPlaceholder('修改这条记录…').waitFor()
          await pressOn(page.getByRole('button', { name: '退出编辑' }), 'Enter')
          await page.getByPlaceholder('记录今天做的事…').waitFor()
        },
      },
      {
        name: '一键整理: the result panel that appears takes the focus on its title',
        focus: /<input> 标题/,
        async run({ page, fake }) {
          fake.reset()
          fake.push({ text: organised })
          const text = page.getByLabel('记录内容')
          await text.focus()
          await page.keyboard.type('今天完成了相图计算')
          await pressOn(page.getByRole('button', { name: '一键整理' }), 'Enter')
          await page.getByTestId('organize-result').waitFor()
        },
      },
      {
        name: '收起（保留整理结果）goes back to 一键整理',
        focus: /一键整理/,
        async run({ page, fake }) {
          if (!(await page.getByTestId('organize-result').count())) {
            fake.reset()
            fake.push({ text: organised })
            await page.getByLabel('记录内容').fill('今天完成了相图计算')
            await page.getByRole('button', { name: '一键整理' }).click()
          }
          await pressOn(page.getByRole('button', { name: '收起（保留整理结果）' }), 'Enter')
          await page.getByTestId('organize-result').waitFor({ state: 'detached' })
        },
      },
      {
        name: '清空 → 确定 (清空 is then disabled) goes to the text',
        focus: /记录内容/,
        async run({ page }) {
          const text = page.getByLabel('记录内容')
          if ((await text.inputValue()) === '') await text.fill('一段要清空的文字')
          await pressOn(page.getByTitle('清空当前输入与草稿'), 'Enter')
          await page.getByRole('dialog').getByRole('button', { name: '确定' }).waitFor()
          await page.keyboard.press('Enter')
          await page.getByRole('dialog').waitFor({ state: 'detached' })
          await page.getByTitle('清空当前输入与草稿').and(page.locator(':disabled')).waitFor()
        },
      },
      {
        name: "the year view's 查看详情 goes to the month's row of the tree",
        focus: /^<div> \d+ 月/,
        async run({ page }) {
          const year = String(new Date().getFullYear())
          await pressOn(page.getByRole('treeitem', { name: `${year} 年` }), 'Enter')
          await page.getByTestId('year-view').waitFor()
          await pressOn(page.getByRole('button', { name: '查看详情' }).first(), 'Enter')
          await page.getByTestId('month-view').waitFor()
        },
      },
    ],
  })
