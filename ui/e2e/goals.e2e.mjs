// The goals page against the real core: dragging topics onto a goal, the click
// threshold, and creating an AI-suggested goal with its topics.
import { existsSync } from 'node:fs'
import { join } from 'node:path'
import { pointerDrag, recordCalls } from './pointer.mjs'

const pad = (n) => String(n).padStart(2, '0')
const localToday = () => {
  const d = new Date()
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`
}
const zero = { initiative: 0, focus: 0, persistence: 0, affect: 0, reflection: 0 }

export default async function ({ test, check, freshPage, openWorkspace, invoke, useFakeAi, fake, shot, newFolder, light, dark, waitUntil, settled }) {
  const ws = newFolder('Goals WS')
  const today = localToday()
  const save = (time, title, topics) =>
    invoke('save_record', {
      root: ws,
      skipClearDraft: true,
      record: { date: today, time, title, content: `${title}：今天完成的部分`, ratings: zero, goal: null, topics, filename: '' },
    })
  await save('09:00', '相图计算', ['相图'])
  await save('10:30', '文献综述', ['综述'])
  await save('14:00', '组会汇报', ['组会'])
  await invoke('create_goal', { root: ws, name: '博士论文' })

  async function openGoals(storage) {
    const page = await freshPage(storage)
    const calls = recordCalls(page)
    await openWorkspace(page, ws)
    await page.getByTitle('目标', { exact: true }).click()
    await page.locator('[data-page="goal"]').getByText(/共 \d+ 个目标/).waitFor()
    return { page, calls }
  }
  const chip = (page, name) => page.locator('[data-topic-chip]').filter({ hasText: name })
  const goalZone = (page) => page.locator('[data-drop-zone^="g_"]')
  const pool = (page) => page.locator('[data-drop-zone="__unassigned__"]')

  await test('goals: a 4 px move is a click; a drag onto the goal links the topic and moves the chip', async () => {
    const { page, calls } = await openGoals(dark)
    await page.getByText('共 1 个目标 · 3 个待分配主题').waitFor()
    await shot(page, 'goals-dark.png')

    await pointerDrag(page, chip(page, '相图'), { dx: 4, dy: 0 })
    await pointerDrag(page, chip(page, '相图'), { dx: 0, dy: 4 })
    check((await page.locator('[data-drag-ghost]').count()) === 0, 'no ghost after a click')
    check((await pool(page).locator('[data-topic-chip]').filter({ hasText: '相图' }).count()) === 1, 'chip stays unassigned')

    await pointerDrag(page, chip(page, '相图'), {
      to: goalZone(page),
      beforeRelease: async () => {
        await page.getByText('松手归入目标「博士论文」').waitFor()
        await shot(page, 'goals-dragging-dark.png')
      },
    })
    await goalZone(page).locator('[data-topic-chip]').filter({ hasText: '相图' }).waitFor()
    await page.getByText('已将主题归入目标「博士论文」').waitFor()
    const link = calls.find((c) => c.cmd === 'link_topic_to_goal')
    const topicId = await goalZone(page).locator('[data-topic-chip]').first().getAttribute('data-topic-chip')
    check(
      JSON.stringify(link?.args) === JSON.stringify({ root: ws, topicNodeId: topicId, goalName: '博士论文' }),
      `link_topic_to_goal args: ${JSON.stringify(link?.args)}`,
    )
    check(calls.filter((c) => c.cmd.includes('link_topic')).length === 1, 'exactly one link command')
    await page.getByText('共 1 个目标 · 2 个待分配主题').waitFor()

    // Back to the pool unlinks it.
    await pointerDrag(page, goalZone(page).locator('[data-topic-chip]').first(), { to: pool(page) })
    await page.getByText('已将主题移到待分配').waitFor()
    await page.getByText('共 1 个目标 · 3 个待分配主题').waitFor()
    await page.context().close()
  })

  await test('goals: progress is stored once per slider gesture', async () => {
    const { page, calls } = await openGoals(light)
    const slider = page.getByRole('slider', { name: '进度' })
    const box = await slider.boundingBox()
    const y = box.y + box.height / 2
    const boardsBefore = calls.filter((c) => c.cmd === 'get_goal_board').length
    await page.mouse.move(box.x + 2, y)
    await page.mouse.down()
    for (let f = 0.1; f <= 0.5; f += 0.1) await page.mouse.move(box.x + box.width * f, y, { steps: 2 })
    await page.mouse.up()
    // The page fetches the board again after the stored change; by then every call of the gesture was sent.
    await waitUntil(
      () => calls.some((c) => c.cmd === 'update_goal_progress') && calls.filter((c) => c.cmd === 'get_goal_board').length > boardsBefore,
      'progress sent and the board fetched again',
    )
    await settled(page)
    const sent = calls.filter((c) => c.cmd === 'update_goal_progress')
    check(sent.length === 1, `one call for the gesture, got ${JSON.stringify(sent)} of ${calls.map((c) => c.cmd)}`)
    const stored = (await invoke('get_goal_board', { root: ws })).goals[0].progress
    check(sent[0].args.progress === stored && stored % 5 === 0, `stored ${stored} = sent ${sent[0].args.progress}`)
    await shot(page, 'goals-light.png')
    await page.context().close()
  })

  await test('goals: "AI 推荐目标" then "创建目标" creates the goal file and links the suggested topics', async () => {
    await useFakeAi(ws)
    fake.reset()
    fake.push({
      text: JSON.stringify([
        { name: '材料计算', reason: '近期多条相图与综述工作', suggestedTopics: ['相图', '综述', '不存在的主题'] },
        { name: '组会', reason: '每周例行', suggestedTopics: [] },
      ]),
    })
    for (const [storage, name] of [
      [dark, 'goals-ai-dark.png'],
      [light, 'goals-ai-light.png'],
    ]) {
      const { page } = await openGoals(storage)
      if (name === 'goals-ai-light.png') fake.push({ text: JSON.stringify([{ name: '材料计算', reason: '近期多条相图与综述工作', suggestedTopics: ['相图', '综述'] }]) })
      await page.getByRole('button', { name: 'AI 推荐目标' }).click()
      await page.locator('[data-suggestion="材料计算"]').waitFor()
      await shot(page, name)
      if (name === 'goals-ai-dark.png') {
        await page.locator('[data-suggestion="材料计算"]').getByRole('button', { name: '创建目标+2' }).click()
        await page.getByText('已创建目标「材料计算」并关联 2 个主题').waitFor()
        check(existsSync(join(ws, '.system', 'goals', '材料计算.md')), 'goal file written')
        const board = await invoke('get_goal_board', { root: ws })
        const goal = board.goals.find((g) => g.name === '材料计算')
        check(goal && goal.topics.map((t) => t.name).sort().join(',') === '相图,综述', `linked topics: ${JSON.stringify(goal?.topics)}`)
        await page.locator('[data-suggestion="材料计算"]').waitFor({ state: 'detached' })
      }
      await page.context().close()
    }
  })

  await test('goals: "AI 推荐归目标" lists suggestions by confidence and applies the ticked ones', async () => {
    fake.reset()
    const reply = JSON.stringify([
      { topicName: '组会', goalName: '博士论文', confidence: 0.9, reason: '组会汇报论文进展' },
      { topicName: '组会', goalName: '', confidence: 0.3, reason: '没有合适的目标' },
    ])
    fake.push({ text: reply }, { text: reply })
    for (const storage of [light, dark]) {
      const { page } = await openGoals(storage)
      await page.getByRole('button', { name: 'AI 推荐归目标' }).click()
      await page.getByText('共 2 条建议（按置信度排序）').waitFor()
      await shot(page, `goals-classify-${storage === light ? 'light' : 'dark'}.png`)
      if (storage === dark) {
        await page.getByRole('button', { name: '应用 1 条' }).click()
        await page.getByText('已将 1 个主题归入目标').waitFor()
        const board = await invoke('get_goal_board', { root: ws })
        check(board.goals.find((g) => g.name === '博士论文').topics.some((t) => t.name === '组会'), '组会 under 博士论文')
      }
      await page.context().close()
    }
  })
}
