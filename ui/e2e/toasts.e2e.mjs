// Toasts against the real core: a toast never stands in the way of a control. After
// 创建目标 the success toast lies where the goal list's "新目标" button is; the button
// is still clicked through it, in the program's window size and in a small window.
// A success toast offers no 复制 (that is for failures).

export default async function ({ test, check, freshPage, openWorkspace, invoke, newFolder, shot, light, dark }) {
  const ws = newFolder('Toasts WS')
  await invoke('create_goal', { root: ws, name: '博士论文' })

  const sizes = [
    // the window's size at start
    { width: 1400, height: 918 },
    // the window has no minimum size; a phone-sized window is the smallest the page is laid out for
    { width: 375, height: 667 },
  ]
  for (const [storage, scheme] of [
    [light, 'light'],
    [dark, 'dark'],
  ]) {
    await test(`toasts (${scheme}): "新目标" is clicked through the 创建目标 toast at 1400 × 918 and 375 × 667`, async () => {
      const page = await freshPage(storage, sizes[0])
      await openWorkspace(page, ws)
      check((await page.locator('[data-sonner-toast]').getByRole('button', { name: '复制' }).count()) === 0, '已打开工作区 offers no 复制')
      await page.getByTitle('目标', { exact: true }).click()
      for (const viewport of sizes) {
        await page.setViewportSize(viewport)
        const newGoal = page.getByRole('button', { name: '新目标' })
        await newGoal.click()
        const name = `目标${viewport.width}${scheme}`
        await page.getByPlaceholder('目标名（≤30 字）').fill(name)
        await page.getByPlaceholder('目标名（≤30 字）').press('Enter')
        const toast = page.locator('[data-sonner-toast]').filter({ hasText: `已创建目标「${name}」` })
        await toast.waitFor()
        check((await toast.getByRole('button', { name: '复制' }).count()) === 0, 'a success toast offers no 复制')
        await newGoal.waitFor()
        await shot(page, `goals-toast-${viewport.width}x${viewport.height}-${scheme}.png`)

        // The pointer on the button, where the toast may be drawn: the button is what it hits.
        const box = await newGoal.boundingBox()
        const x = box.x + box.width / 2
        const y = box.y + box.height / 2
        const toastBox = await toast.boundingBox()
        const covered = toastBox && x >= toastBox.x && x <= toastBox.x + toastBox.width && y >= toastBox.y && y <= toastBox.y + toastBox.height
        const hit = await page.evaluate(([px, py]) => document.elementFromPoint(px, py)?.closest('button')?.textContent?.trim() ?? null, [x, y])
        check(hit === '新目标', `at ${viewport.width} × ${viewport.height} the pointer at the button reaches ${JSON.stringify(hit)} (toast over it: ${covered})`)
        await page.mouse.move(x, y)
        await page.mouse.down()
        await page.mouse.up()
        await page.getByPlaceholder('目标名（≤30 字）').waitFor()
        check(await toast.isVisible(), 'the toast was still shown when the button was clicked')
        await page.getByPlaceholder('目标名（≤30 字）').press('Escape')
      }
      await page.context().close()
    })
  }
}
