// The keyboard walk of the pages (the focus-*.e2e.mjs files, one a page): each
// walk puts the focus on the control it starts from, acts with the keys a user
// would press, waits for what the action does, and then the focus must be on a
// control that is shown, in the window, with its focus ring: never on the
// document's body, where the next Tab starts again at the title bar. A walk that
// names where the focus belongs checks that too. Every walk runs in both colour
// sets, each on a workspace of its own.
//
// A page's file:
//   export default (h) => walkPage(h, { title: '目标', rail: '目标', pageId: 'goal', setup, walks })
// where `setup(h)` answers a new workspace and each walk is
//   { name, run: async ({ page, ws, ...h }) => …, focus?: RegExp }  (focus: the focused control's name)

/** The focused element as a user would name it, and whether it is a control shown in the window with a ring. */
export const focusState = (page) =>
  page.evaluate(() => {
    const el = document.activeElement
    if (!el || el === document.body || el === document.documentElement) return { name: 'the page body', ok: false, ring: false }
    const label =
      el.getAttribute('aria-label') ||
      el.labels?.[0]?.textContent ||
      (el.matches('input, textarea, select') ? '' : el.textContent?.trim()) ||
      el.getAttribute('placeholder') ||
      el.getAttribute('title')
    const name = `<${el.tagName.toLowerCase()}> ${(label ?? '').trim().replace(/\s+/g, ' ').slice(0, 40)}`
    const control = el.matches(
      'button, a[href], input, select, textarea, [role="button"], [role="treeitem"], [role="menuitem"], [role="menuitemcheckbox"], [role="checkbox"], [role="slider"], [role="tab"], [role="option"], [tabindex]',
    )
    const r = el.getBoundingClientRect()
    const inWindow = r.width > 0 && r.height > 0 && r.bottom > 0 && r.right > 0 && r.top < innerHeight && r.left < innerWidth
    const seen = el.checkVisibility({ opacityProperty: true, visibilityProperty: true })
    const s = getComputedStyle(el)
    const ring = (s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) > 0) || (s.boxShadow !== 'none' && s.boxShadow !== '')
    return { name, ok: control && inWindow && seen && !el.closest('[inert]'), ring }
  })

/** Presses `key` on the control found by `locator` (given the focus first). */
export async function pressOn(locator, key) {
  await locator.focus()
  await locator.press(key)
}

export async function walkPage(h, { title, rail, pageId, storage = {}, setup, walks }) {
  const { test, check, freshPage, openWorkspace, settled, light, dark } = h
  for (const [colours, scheme] of [
    [light, 'light'],
    [dark, 'dark'],
  ]) {
    const ws = await setup(h)
    let page = null
    for (const walk of walks) {
      await test(`focus walk (${scheme}), ${title}: ${walk.name}`, async () => {
        if (!page) {
          page = await freshPage({ ...colours, ...storage })
          await openWorkspace(page, ws)
          if (rail) await page.getByTitle(rail, { exact: true }).click()
          await page.locator(`[data-page="${pageId}"]`).waitFor()
          await settled(page)
        }
        await walk.run({ ...h, page, ws })
        await settled(page)
        // The focus settles a frame after the page does.
        let state = await focusState(page)
        for (let i = 0; i < 50 && !state.ok; i++) {
          await page.waitForTimeout(100)
          state = await focusState(page)
        }
        check(state.ok, `the focus is on a control shown in the window, not on ${state.name}`)
        check(state.ring, `the focused control ${state.name} shows its focus ring`)
        if (walk.focus) check(walk.focus.test(state.name), `the focus is on ${walk.focus}, not on ${state.name}`)
      }).catch(() => {})
      // A walk that failed may leave the page in another state: the next starts afresh.
      if (h.results.at(-1)?.[1] === false && page) {
        await page.context().close()
        page = null
      }
    }
    if (page) await page.context().close()
  }
}
