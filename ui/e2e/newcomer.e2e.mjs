// What a newcomer meets in the first hour, against the real core: 复制 on a failure
// toast reaches the program's clipboard, the labels say what is so (who wrote a
// report, the button a hint names, the kind of a report, no storage keys, the board's
// instructions once, this platform's keys), and an AI suggestion that names what the
// workspace does not hold is marked as such and never applied.
import { spawnSync } from 'node:child_process'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'

const two = (n) => String(n).padStart(2, '0')
const now = new Date()
const year = String(now.getFullYear())
const month = two(now.getMonth() + 1)
const today = `${year}-${month}-${two(now.getDate())}`
const zero = { initiative: 0, focus: 0, persistence: 0, affect: 0, reflection: 0 }
const schemes = (light, dark) => [
  ['light', light],
  ['dark', dark],
]

export default async function ({ test, check, freshPage, openWorkspace, invoke, post, hostCalls, newFolder, useFakeAi, fake, shot, light, dark, runnerBin }) {
  const record = (ws, time, title, topics = []) =>
    invoke('save_record', {
      root: ws,
      skipClearDraft: true,
      record: { date: today, time, title, content: `${title}的过程与结果`, ratings: zero, goal: null, topics, filename: '' },
    })
  const openMonth = async (page) => {
    await page.getByRole('treeitem', { name: `${Number(month)} 月` }).click()
    await page.getByTestId('month-view').waitFor()
  }

  await test('newcomer: 复制 on a failure toast puts the whole error text on the program\'s clipboard and says so', async () => {
    const missing = join(newFolder('Copy WS'), 'a-workspace-folder-that-was-moved-away-long-ago', 'notes')
    const whole = `打开工作区失败: 路径不存在: ${missing}`
    for (const [scheme, storage] of schemes(light, dark)) {
      const page = await freshPage(storage)
      await post('/test/pick', { path: missing })
      await page.getByRole('button', { name: '打开 / 新建工作区…' }).click()
      const toast = page.locator('[data-sonner-toast][data-type="error"]')
      await toast.waitFor()
      const before = (await hostCalls()).clipboard.length
      await toast.getByRole('button', { name: '复制' }).click()
      await page.getByText('已复制到剪贴板').waitFor()
      const copied = (await hostCalls()).clipboard.slice(before)
      check(copied.length === 1 && copied[0] === whole, `the program's clipboard got ${JSON.stringify(copied)}, not the whole text`)
      await shot(page, `newcomer-copied-${scheme}.png`)
      await page.context().close()
    }
  })

  // A month of notes brought in by the catch-up runner: its monthly report is written by rules.
  const notes = newFolder('Newcomer Notes')
  mkdirSync(join(notes, year, month), { recursive: true })
  for (const [time, title] of [
    ['09:30', '接口评审'],
    ['14:00', '测试计划'],
  ]) {
    writeFileSync(join(notes, year, month, `${today}-${title}.md`), `# ${title}\n\n## ${time}\n\n${title}的过程与结果。\n\n分类：项目甲\n`)
  }

  await test('newcomer: a report the catch-up wrote by rules carries 「规则」, not AI; the week hint names the button as it reads', async () => {
    if (!runnerBin) throw new Error('this test needs the catch-up runner (--runner)')
    const run = spawnSync(runnerBin, ['--root', notes], { encoding: 'utf8' })
    check(run.status === 0, `catch-up failed: ${run.stderr}`)
    for (const [scheme, storage] of schemes(light, dark)) {
      const page = await freshPage(storage)
      await openWorkspace(page, notes)
      await openMonth(page)
      const card = page.getByTestId('month-summary')
      await card.getByText('规则', { exact: true }).waitFor()
      check((await card.getByText('AI 月度回顾').count()) === 0, 'the rule-written report is labelled AI 月度回顾')
      // The month holds a stored report, so its button reads 重新生成; the hint under a
      // week with records and no recap must send the user to that button.
      await card.getByRole('button', { name: '重新生成' }).waitFor()
      const week = page.locator('[data-week]').filter({ hasNotText: '无记录' }).first()
      await week.getByRole('button').first().click()
      await week.getByText('本周未生成 AI 回顾（点上方「重新生成」一并生成）').waitFor()
      await shot(page, `newcomer-month-rules-${scheme}.png`)
      await page.getByRole('treeitem', { name: `${year} 年` }).click()
      await page.getByTestId('year-view').waitFor()
      const badges = page.locator(`[data-month="${year}-${month}"] [data-slot="badge"]`)
      await badges.first().waitFor()
      check((await badges.allTextContents()).join('|') === '规则', `the year's month row is badged ${await badges.allTextContents()}`)
      await shot(page, `newcomer-year-rules-${scheme}.png`)
      await page.context().close()
    }
  })

  await test('newcomer: the task panel names the report kinds as 月报 and 周报', async () => {
    const ws = newFolder('Newcomer Reports')
    await record(ws, '09:00', '写周报')
    await useFakeAi(ws)
    fake.reset()
    fake.setFallback({ text: JSON.stringify({ pattern: '本月主线：写周报。', suggestion: '继续。', efficiencyNote: '', sections: [] }) })
    const page = await freshPage(light)
    await openWorkspace(page, ws)
    await openMonth(page)
    // Every text the panel shows, however briefly (a finished task leaves after 4 s).
    await page.evaluate(() => {
      window.__panelTexts = []
      new MutationObserver(() => {
        const panel = document.querySelector('[aria-label="LLM 任务进度"]')
        if (panel) window.__panelTexts.push(panel.textContent)
      }).observe(document.body, { subtree: true, childList: true, characterData: true })
    })
    await page.getByRole('button', { name: '生成本月总结' }).click()
    await page.getByText(/本月总结已生成/).waitFor()
    const texts = await page.evaluate(() => window.__panelTexts.join('\n'))
    check(texts.includes(`已生成月报（${year}-${month}）`), `no 已生成月报 in the panel: ${texts.slice(-400)}`)
    check(/已生成周报（\d{4}-\d{2}-\d{2}）/.test(texts), `no 已生成周报 in the panel: ${texts.slice(-400)}`)
    check(!/daily|weekly|monthly|yearly/.test(texts), `the panel shows an internal name: ${texts.match(/.{0,20}(daily|weekly|monthly|yearly).{0,20}/)?.[0]}`)
    fake.setFallback(null)
    await page.context().close()
  })

  const ws = newFolder('Newcomer Board')
  await record(ws, '09:00', '相图计算', ['相图'])
  await record(ws, '10:00', '文献综述', ['综述'])
  await record(ws, '11:00', '没有主题的记录')
  await invoke('create_goal', { root: ws, name: '博士论文' })

  await test('newcomer: settings show no storage key; the board says its instructions once; the save tooltip names this platform\'s keys', async () => {
    for (const [scheme, storage] of schemes(light, dark)) {
      const page = await freshPage(storage)
      await openWorkspace(page, ws)
      const save = page.getByTestId('record-editor').getByRole('button', { name: '保存' })
      const tip = await save.getAttribute('title')
      check(tip === 'Ctrl + Enter', `the save button's tooltip on Linux reads ${JSON.stringify(tip)}`)

      await page.getByTitle('设置').click()
      await page.getByRole('navigation', { name: '设置分区' }).getByRole('button', { name: '外观' }).click()
      await page.getByRole('heading', { name: '外观' }).waitFor()
      const key = await page.evaluate(() => document.body.innerText.includes('tesselog:theme'))
      check(!key, 'the settings page shows the storage key tesselog:theme')
      await shot(page, `newcomer-settings-appearance-${scheme}.png`)
      await page.getByRole('button', { name: '关闭设置' }).click()

      await page.getByTitle('看板', { exact: true }).click()
      await page.locator('[data-board-hint]').waitFor()
      const times = await page.evaluate(() => document.body.innerText.split('左侧主题树切换聚焦主题').length - 1)
      check(times === 1, `the board's instructions are printed ${times} times`)
      await page.mouse.move(0, 0)
      await shot(page, `newcomer-board-hint-${scheme}.png`)
      // Once the hint is closed, the help line says them.
      await page.getByRole('button', { name: '关闭提示' }).click()
      await page.getByText('左侧主题树切换聚焦主题', { exact: false }).waitFor()
      await page.context().close()
    }
  })

  await test('newcomer: AI suggestions naming topics the workspace lacks say so and are not applied', async () => {
    await useFakeAi(ws)
    for (const [scheme, storage] of schemes(light, dark)) {
      fake.reset()
      fake.push(
        { text: JSON.stringify([{ name: '材料计算', reason: '近期多条相图工作', suggestedTopics: ['相图', '不存在的主题'] }]) },
        {
          text: JSON.stringify([
            { topicName: '幽灵主题', goalName: '博士论文', confidence: 0.95, reason: '名字像论文的一部分' },
            { topicName: '相图', goalName: '博士论文', confidence: 0.9, reason: '论文的计算部分' },
          ]),
        },
      )
      const page = await freshPage(storage)
      await openWorkspace(page, ws)
      await page.getByTitle('目标', { exact: true }).click()
      await page.locator('[data-page="goal"]').waitFor()
      await page.getByText('共 1 个目标 · 2 个待分配主题').waitFor()

      await page.getByRole('button', { name: 'AI 推荐目标' }).click()
      const card = page.locator('[data-suggestion="材料计算"]')
      await card.waitFor()
      await card.getByText('建议主题：相图').waitFor()
      await card.getByText('工作区中没有：不存在的主题（不会关联）').waitFor()
      await card.getByRole('button', { name: '创建目标+1' }).waitFor()

      await page.getByRole('button', { name: 'AI 推荐归目标' }).click()
      await page.getByText('共 2 条建议（按置信度排序）').waitFor()
      const ghost = page.locator('label[data-unavailable]')
      await ghost.getByText('无法应用：工作区中没有主题「幽灵主题」').waitFor()
      check(await ghost.getByRole('checkbox').isDisabled(), 'the suggestion for a missing topic can be ticked')
      check(!(await ghost.getByRole('checkbox').isChecked()), 'the suggestion for a missing topic is ticked')
      await page.mouse.move(0, 0)
      await shot(page, `newcomer-goal-suggestions-${scheme}.png`)
      if (scheme === 'dark') {
        await page.getByRole('button', { name: '应用 1 条' }).click()
        await page.getByText('已将 1 个主题归入目标').waitFor()
        await card.getByRole('button', { name: '创建目标+1' }).click()
        await page.getByText('已创建目标「材料计算」').waitFor()
        const board = await invoke('get_goal_board', { root: ws })
        const names = board.goals.flatMap((g) => g.topics.map((t) => `${g.name}/${t.name}`))
        check(!names.some((n) => n.includes('幽灵主题') || n.includes('不存在的主题')), `a missing topic was made: ${names}`)
      }
      await page.context().close()
    }
  })
}
