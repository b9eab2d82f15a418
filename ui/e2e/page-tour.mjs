// A walk through every page and every dialog, panel and menu of the window, on the
// crowded workspace: each stop opens its view from a freshly opened workspace and
// waits until it is drawn. The accessibility audit and the layout check both walk it.
import { rmSync } from 'node:fs'
import { join } from 'node:path'
import { LONG_GOAL } from './crowded-workspace.mjs'

const zero = { initiative: 0, focus: 0, persistence: 0, affect: 0, reflection: 0 }

/**
 * The stops, in order; `open(page)` starts on the journal of the opened workspace.
 * A stop that leaves something behind (a draft, a running task, focus mode) says
 * so with `dirty`, and the walk opens the workspace afresh after it.
 */
export function tourStops({ h, ws, today }) {
  const { fake, post, waitUntil, settled } = h
  const [year, month] = today.split('-')
  const rail = async (page, title, ready) => {
    // A notice of the opening may still lie over the rail; wait until it has gone.
    await waitUntil(async () => (await page.locator('[data-sonner-toast]').count()) === 0, 'the notices to go')
    await page.getByTitle(title, { exact: true }).click()
    await ready.waitFor()
  }
  const board = (page) => rail(page, '看板', page.locator('[data-page="board"]').getByText(/共 \d+ 条记录/))
  const goals = (page) => rail(page, '目标', page.locator('[data-page="goal"]').getByText(/共 \d+ 个目标/))
  // The rail's 待办 says in its title how many are open, once the list is read.
  const todos = (page) => rail(page, /^待办/, page.getByRole('heading', { name: /待办/ }))
  const settings = async (page, section) => {
    await rail(page, '设置', page.getByRole('button', { name: '关闭设置' }))
    if (section) {
      await page.getByRole('navigation', { name: '设置分区' }).getByRole('button', { name: section }).click()
      await page.getByRole('heading', { name: section }).waitFor()
    }
  }
  const topicInTree = (page) => page.locator('[data-topic-tree]').getByText('综述', { exact: true }).first()

  return [
    { name: 'journal', open: async (page) => page.locator('[data-record-filename]').nth(29).waitFor() },
    {
      name: 'journal: editor chips',
      open: async (page) => {
        await page.getByPlaceholder('记录今天做的事…').click()
        await page.getByTestId('record-editor').getByRole('button', { name: '目标' }).click()
        await page.getByText('关联目标（可选）').waitFor()
      },
    },
    {
      name: 'journal: organise panel',
      open: async (page) => {
        fake.setFallback({
          text: JSON.stringify({ title: '整理后的标题', content: '整理后的正文', ratings: zero, goal: LONG_GOAL, suggestedGoal: null, topics: ['预算'] }),
        })
        const editor = page.getByPlaceholder('记录今天做的事…')
        await editor.fill('写了预算说明')
        await page.getByRole('button', { name: '一键整理' }).click()
        const panel = page.getByTestId('organize-result')
        await waitUntil(async () => (await panel.locator('input').first().inputValue().catch(() => '')) === '整理后的标题', 'the organised title')
      },
      // The draft typed here must not follow the other stops.
      dirty: true,
      close: async (page) => {
        await settled(page)
        rmSync(join(ws, '.system', 'draft.md'), { force: true })
        fake.reset()
      },
    },
    {
      name: 'journal: confirmation dialog',
      open: async (page) => {
        await page.getByPlaceholder('记录今天做的事…').fill('一段要清空的文字')
        await page.getByTitle('清空当前输入与草稿').click()
        await page.getByRole('dialog').getByRole('button', { name: '确定' }).waitFor()
      },
      dirty: true,
      close: async (page) => {
        await page.getByRole('dialog').getByRole('button', { name: '确定' }).click()
        await settled(page)
        rmSync(join(ws, '.system', 'draft.md'), { force: true })
      },
    },
    {
      name: 'journal: month view',
      open: async (page) => {
        await page.getByRole('treeitem', { name: `${Number(month)} 月` }).click()
        await page.getByText('本月工作主线').waitFor()
      },
    },
    {
      name: 'journal: year view',
      open: async (page) => {
        await page.getByRole('treeitem', { name: `${year} 年` }).click()
        await page.getByText('各月总结').waitFor()
      },
    },
    {
      name: 'task panel',
      dirty: true,
      open: async (page) => {
        await post('/test/emit', {
          event: 'llm-progress',
          payload: {
            runId: `tour-${Date.now()}`, parentRunId: null, taskId: 'report_monthly', feature: 'report', phase: 'calling',
            status: 'running', message: '正在生成月报', detail: null, progress: [2, 5], timestamp: Date.now(), version: null,
          },
        })
        await page.getByRole('status', { name: 'LLM 任务进度' }).getByText('1 个任务进行中').waitFor()
      },
    },
    { name: 'goals', open: goals },
    {
      name: 'goals: rename goal',
      open: async (page) => {
        await goals(page)
        await page.getByTitle('重命名目标').first().click()
        await page.getByRole('button', { name: '保存', exact: true }).waitFor()
      },
    },
    {
      name: 'goals: AI goal suggestions',
      open: async (page) => {
        fake.push({ text: JSON.stringify([{ name: '材料计算', reason: '近期多条相图与综述工作', suggestedTopics: ['综述', '组会'] }]) })
        await goals(page)
        await page.getByRole('button', { name: 'AI 推荐目标' }).click()
        await page.locator('[data-suggestion="材料计算"]').waitFor()
      },
    },
    {
      name: 'goals: AI topic classification',
      open: async (page) => {
        fake.push({ text: JSON.stringify([{ topicName: '组会', goalName: '教学', confidence: 0.9, reason: '组会与教学相关' }]) })
        await goals(page)
        await page.getByRole('button', { name: 'AI 推荐归目标' }).click()
        await page.getByText(/共 1 条建议/).waitFor()
      },
    },
    { name: 'board', open: board },
    {
      name: 'board: card menu',
      open: async (page) => {
        await board(page)
        await page.locator('[data-card]').first().hover()
        await page.locator('[data-card-menu-trigger]').first().click()
        await page.getByRole('menu').waitFor()
      },
    },
    {
      name: 'board: batch bar',
      open: async (page) => {
        await board(page)
        await page.getByRole('button', { name: '批量', exact: true }).click()
        await page.getByLabel('选择此记录').first().check()
        await page.locator('[data-batch-bar]').waitFor()
      },
    },
    {
      name: 'board: topic tree and rename',
      open: async (page) => {
        await board(page)
        await topicInTree(page).click()
        await page.getByRole('button', { name: '重命名主题' }).click()
        await page.getByRole('button', { name: 'AI 重新生成名称' }).waitFor()
      },
    },
    {
      name: 'board: AI drafts',
      open: async (page) => {
        fake.push({ text: JSON.stringify([{ title: '补充相图实验', content: '在 800K 下补测两组样品', date: null, confidence: 0.82, rationale: '缺少实验对照' }]) })
        await board(page)
        await topicInTree(page).click()
        await page.getByRole('button', { name: 'AI 生成工作记录' }).click()
        await page.getByText('草稿 1').waitFor()
      },
    },
    {
      name: 'graph',
      open: async (page) => {
        await rail(page, '图谱', page.getByText('拖拽节点调整位置；点选连线确认/删除关联。'))
        // The analysis panel shows beside the graph from 1024 px up.
        if (page.viewportSize().width >= 1024) await page.getByText('枢纽节点（度数）').waitFor({ timeout: 180_000 })
        else await page.getByTestId('graph-surface').waitFor()
      },
    },
    { name: 'todos', open: todos },
    {
      name: 'todos: focus mode',
      dirty: true,
      open: async (page) => {
        await todos(page)
        // From the keyboard: the row's buttons show on hover or focus.
        await page.getByTitle('在专注模式中编辑').first().focus()
        await page.keyboard.press('Enter')
        await page.getByText(/^正在编辑：/).waitFor()
      },
    },
    { name: 'settings: AI model', open: (page) => settings(page) },
    { name: 'settings: AI behaviour', open: (page) => settings(page, 'AI 行为') },
    { name: 'settings: appearance', open: (page) => settings(page, '外观') },
    { name: 'settings: about', open: (page) => settings(page, '关于') },
  ]
}

/**
 * Runs `visit(page, stopName)` on the welcome page and then on each stop. Between
 * stops the open menu, dialog or overlay is closed and the journal chosen again; after
 * a stop that left something behind, or one that could not be reached, the page is
 * loaded and the workspace opened afresh. A stop that cannot be reached is reported
 * by name and the walk goes on.
 */
export async function walkTour(h, { ws, today, storage, viewport, visit }) {
  const failures = []
  const page = await h.freshPage(storage, viewport)
  const reopen = async () => {
    await page.goto(`${h.base}/?token=${h.token}`)
    await page.waitForFunction(() => window.__tesselogEventsReady === true)
    await h.openWorkspace(page, ws)
  }
  const backToJournal = async () => {
    for (let i = 0; i < 3 && (await page.locator('[role="dialog"], [role="menu"], [data-page="settings"]').count()) > 0; i++) {
      await page.keyboard.press('Escape')
    }
    await page.getByTitle('日志', { exact: true }).click({ timeout: 10_000 })
    await page.locator('[data-record-filename]').first().waitFor({ timeout: 10_000 })
  }
  try {
    await page.getByRole('button', { name: '打开 / 新建工作区…' }).waitFor()
    await visit(page, 'welcome')
    await h.openWorkspace(page, ws)
    for (const stop of tourStops({ h, ws, today })) {
      let clean = false
      try {
        await stop.open(page)
        await visit(page, stop.name)
        await stop.close?.(page)
        clean = !stop.dirty
      } catch (e) {
        failures.push(`${stop.name}: ${String(e?.message ?? e).split('\n')[0]}`)
      }
      try {
        if (clean) await backToJournal()
        else await reopen()
      } catch {
        await reopen()
      }
    }
  } finally {
    await page.context().close()
  }
  return failures
}
