// The settings overlay against the real core: the global model is written to the
// home's config.toml, and the connection test reaches the fake provider.
import { readFileSync } from 'node:fs'
import { join } from 'node:path'

export default async function ({ test, check, waitUntil, freshPage, openWorkspace, newFolder, useFakeAi, fake, temp, shot, light, dark }) {
  // A notice of the opening may still lie over the rail's buttons (a loaded machine
  // gets there late); the click waits until the notices are gone.
  const openSettings = async (page) => {
    await waitUntil(async () => (await page.locator('[data-sonner-toast]').count()) === 0, 'the notices to go')
    await page.getByTitle('设置').click()
  }
  const workspace = newFolder('Settings Notes')

  await test('saving the global model "deepseek-chat" writes [agent] in ~/.tesselog/config.toml', async () => {
    const page = await freshPage()
    await openWorkspace(page, workspace)
    await openSettings(page)
    await page.getByRole('heading', { name: 'AI 模型' }).waitFor()
    await page.getByLabel('模型名称').fill('deepseek-chat')
    await page.getByRole('button', { name: '保存', exact: true }).click()
    await page.getByText('已保存全局 AI 模型配置').waitFor()
    const toml = readFileSync(join(temp, 'home', '.tesselog', 'config.toml'), 'utf8')
    check(/\[agent\][^[]*model = "deepseek-chat"/.test(toml), `config.toml has the model under [agent]:\n${toml}`)
    await shot(page, 'settings-model-dark.png')
    await page.keyboard.press('Escape')
    await waitUntil(async () => (await page.getByRole('heading', { name: 'AI 模型' }).count()) === 0, 'the overlay to close')
    await page.context().close()
  })

  await test('"测试连接" against the fake provider shows "✓ 成功 (n ms)"', async () => {
    await useFakeAi(workspace)
    fake.setFallback({ text: '{"ok":true}' })
    const page = await freshPage(light)
    await openWorkspace(page, workspace)
    await openSettings(page)
    await page.getByRole('button', { name: /AI 行为/ }).click()
    await page.getByRole('button', { name: '测试连接' }).click()
    await page.getByText(/^✓ 成功 \(\d+ ms\)$/).waitFor()
    check(fake.requests().length > 0, 'the fake provider was called')
    await shot(page, 'settings-behavior-light.png')
    for (const [section, name] of [
      [/外观/, 'settings-appearance-light.png'],
      [/关于/, 'settings-about-light.png'],
    ]) {
      await page.getByRole('button', { name: section }).click()
      await shot(page, name)
    }
    await page.context().close()
  })

  await test('every section in both colour sets, and the workspace scope that inherits', async () => {
    for (const [storage, scheme] of [
      [dark, 'dark'],
      [light, 'light'],
    ]) {
      const page = await freshPage(storage)
      await openWorkspace(page, workspace)
      await openSettings(page)
      await page.getByRole('heading', { name: 'AI 模型' }).waitFor()
      await shot(page, `settings-all-model-${scheme}.png`)
      await page.getByRole('button', { name: '工作区', exact: true }).click()
      await page.getByRole('switch', { name: '继承全局配置' }).click()
      await page.getByText(/当前工作区已开启「继承全局配置」/).waitFor()
      await shot(page, `settings-all-model-workspace-${scheme}.png`)
      for (const [section, heading, name] of [
        ['AI 行为', 'AI 行为', 'behavior'],
        ['外观', '外观', 'appearance'],
        ['关于', '关于', 'about'],
      ]) {
        await page.getByRole('navigation', { name: '设置分区' }).getByRole('button', { name: section }).click()
        await page.getByRole('heading', { name: heading }).waitFor()
        await shot(page, `settings-all-${name}-${scheme}.png`)
      }
      await page.context().close()
    }
  })
}
