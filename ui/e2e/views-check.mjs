// The walk through every view of the window (page-tour.mjs) on a crowded
// workspace, with two checks at each view:
//
// - the accessibility audit (axe-core): no serious or critical violation; each one
//   is printed with its rule and elements, and a table of violations per view is
//   printed for the record;
// - the layout: no control lies outside the window, and none is covered by another
//   element (the element at the control's centre is the control or inside it). A
//   control its scrolling list has scrolled away is reachable by scrolling and not
//   counted.
//
// The graph's canvas is a picture axe cannot read: the page gives it a name and a
// text alternative (how many nodes it holds and which one is selected), which the
// audit then checks like any other element.
import AxeBuilder from '@axe-core/playwright'
import { buildCrowdedWorkspace } from './crowded-workspace.mjs'
import { walkTour } from './page-tour.mjs'

const BLOCKING = new Set(['serious', 'critical'])

/** The serious and critical violations axe finds on the page as it is drawn now. */
async function blockingViolations(page) {
  // A notice sliding in or fading out is measured at a contrast it never keeps.
  const { violations } = await new AxeBuilder({ page })
    .exclude('[data-sonner-toast][data-removed="true"]')
    .exclude('[data-sonner-toast][data-mounted="false"]')
    .analyze()
  return violations.filter((v) => BLOCKING.has(v.impact))
}

/** The controls that are out of the window or covered, as "what: why" lines. */
function misplacedControls(page) {
  return page.evaluate(() => {
    const controls = document.querySelectorAll(
      'button, a[href], input:not([type="hidden"]), select, textarea, [role="button"], [role="menuitem"], [role="menuitemcheckbox"], [role="checkbox"], [role="switch"], [role="slider"], [role="tab"], [role="treeitem"], [tabindex]:not([tabindex="-1"])',
    )
    const describe = (el) => {
      const name = el.getAttribute('aria-label') || el.getAttribute('title') || el.getAttribute('placeholder') || el.textContent?.trim().slice(0, 30) || ''
      return `<${el.tagName.toLowerCase()}> "${name}"`
    }
    const scrolls = (el) => {
      const s = getComputedStyle(el)
      return (/(auto|scroll)/.test(s.overflowY) && el.scrollHeight > el.clientHeight + 1) || (/(auto|scroll)/.test(s.overflowX) && el.scrollWidth > el.clientWidth + 1)
    }
    const W = window.innerWidth
    const H = window.innerHeight
    const out = []
    for (const el of controls) {
      // Behind an open modal (hidden from assistive technology, or made inert) a control is meant to be out of reach.
      if (el.closest('[aria-hidden="true"], [inert]')) continue
      // Notices come and go (sliding in, over what is under them for a moment); their place is the frame's own test.
      if (el.closest('[data-sonner-toaster]')) continue
      const style = getComputedStyle(el)
      if (style.visibility === 'hidden' || style.pointerEvents === 'none') continue
      const r = el.getBoundingClientRect()
      // Not drawn (display none) or a visually hidden text for screen readers.
      if (r.width < 2 || r.height < 2) continue
      // The part its clipping ancestors leave visible.
      let clip = { left: 0, top: 0, right: W, bottom: H }
      let scrolled = false
      for (let a = el.parentElement; a && a !== document.body; a = a.parentElement) {
        const s = getComputedStyle(a)
        if (s.overflowX === 'visible' && s.overflowY === 'visible') continue
        const b = a.getBoundingClientRect()
        clip = { left: Math.max(clip.left, b.left), top: Math.max(clip.top, b.top), right: Math.min(clip.right, b.right), bottom: Math.min(clip.bottom, b.bottom) }
        if (scrolls(a)) scrolled = true
      }
      const cx = r.left + r.width / 2
      const cy = r.top + r.height / 2
      const centreShown = cx >= clip.left && cx <= clip.right && cy >= clip.top && cy <= clip.bottom
      if (!centreShown) {
        if (scrolled) continue
        out.push(`${describe(el)}: outside the window or cut off (${Math.round(r.left)},${Math.round(r.top)} ${Math.round(r.width)}×${Math.round(r.height)})`)
        continue
      }
      if (r.right > W + 1 || r.bottom > H + 1 || r.left < -1 || r.top < -1) {
        out.push(`${describe(el)}: reaches out of the window (${Math.round(r.left)},${Math.round(r.top)} ${Math.round(r.width)}×${Math.round(r.height)})`)
        continue
      }
      const top = document.elementFromPoint(cx, cy)
      if (top && !el.contains(top) && !top.contains(el) && top.closest('label') !== el.closest('label') && !top.closest('[data-sonner-toaster]')) {
        out.push(`${describe(el)}: covered by ${describe(top)}`)
      }
    }
    return out
  })
}

/**
 * Walks every view in `scheme` at each of `sizes` and reports, per size, the layout
 * check and (with `audit`) the accessibility audit as tests of their own.
 */
export async function checkViews(h, { scheme, sizes, audit }) {
  const ws = h.newFolder(`Views ${scheme} ${audit ? 'audit' : 'layout'}`)
  const today = await buildCrowdedWorkspace(h.invoke, ws)
  await h.useFakeAi(ws)

  for (const viewport of sizes) {
    const size = `${viewport.width} × ${viewport.height}`
    const violations = []
    const table = []
    const misplaced = []
    const unreached = await walkTour(h, {
      ws,
      today,
      storage: scheme === 'dark' ? h.dark : h.light,
      viewport,
      visit: async (page, view) => {
        // Animations that end (a dialog fading in) are waited for: a half-faded
        // dialog would be measured at a contrast and a place it never keeps. The
        // pointer goes out of the way: a tooltip it opened would cover controls.
        await page.mouse.move(0, viewport.height - 1)
        await page.evaluate(async () => {
          const ending = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity)
          await Promise.all(ending.map((a) => a.finished.catch(() => {})))
        })
        // One that started meanwhile (a notice fading in) is waited for too, frame by frame.
        await page.waitForFunction(
          () => document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().endTime === Infinity),
          null,
          { polling: 'raf', timeout: 30_000 },
        )
        for (const line of await misplacedControls(page)) misplaced.push(`${view}: ${line}`)
        if (audit) {
          const found = await blockingViolations(page)
          table.push(`  ${view.padEnd(34)} ${found.length}`)
          for (const v of found) {
            const where = v.nodes.slice(0, 4).map((n) => `${n.html.slice(0, 90)} (${(n.failureSummary ?? '').split('\n').slice(1).join(' ').trim().slice(0, 140)})`)
            violations.push(`${view}: ${v.id} (${v.impact}) × ${v.nodes.length}: ${where.join('; ')}`)
          }
        }
        await h.shot(page, `views-${view.replace(/[^a-z]+/gi, '-')}-${viewport.width}-${scheme}.png`)
      },
    })
    const notReached = unreached.length ? `\nviews not reached:\n  ${unreached.join('\n  ')}` : ''
    if (audit) {
      console.log(`  serious or critical violations per view (${scheme}, ${size}):\n${table.join('\n')}`)
      await h.test(`audit (${scheme}, ${size}): no serious or critical violation on any view`, async () => {
        h.check(violations.length === 0 && unreached.length === 0, `serious or critical violations:\n  ${violations.join('\n  ')}${notReached}`)
      })
    }
    await h.test(`layout (${scheme}, ${size}): every control of every view is inside the window and uncovered`, async () => {
      h.check(misplaced.length === 0 && unreached.length === 0, `misplaced controls:\n  ${misplaced.join('\n  ')}${notReached}`)
    })
  }
}
