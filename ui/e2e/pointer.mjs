// Helpers of the board pages' browser tests: the commands a page sends, and real
// pointer gestures.

/** Every command the page sends, as {cmd, args}. */
export function recordCalls(page) {
  const calls = []
  page.on('request', (r) => {
    if (r.method() !== 'POST' || !r.url().endsWith('/invoke')) return
    try {
      calls.push(JSON.parse(r.postData() ?? ''))
    } catch {
      // not a command
    }
  })
  return calls
}

/** A real pointer gesture: press on `from`, move by (dx, dy) or onto `to`, run `beforeRelease`, release. */
export async function pointerDrag(page, from, { dx = 0, dy = 0, to = null, beforeRelease = null } = {}) {
  const box = await from.boundingBox()
  const x = box.x + box.width / 2
  const y = box.y + box.height / 2
  await page.mouse.move(x, y)
  await page.mouse.down()
  if (to) {
    const t = await to.boundingBox()
    await page.mouse.move(x + 12, y + 2, { steps: 3 })
    await page.mouse.move(t.x + t.width / 2, t.y + Math.min(t.height / 2, 80), { steps: 10 })
  } else {
    await page.mouse.move(x + dx, y + dy, { steps: 2 })
  }
  if (beforeRelease) await beforeRelease()
  await page.mouse.up()
}
