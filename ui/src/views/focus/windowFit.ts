// Entering and leaving focus mode: the window shrinks to the focus panel and is
// put back afterwards. One generation counter is shared by both sequences, so a
// leave that starts while an enter is still running cancels the rest of the
// enter, and the other way round.
import { notify } from '@/lib/notify'
import { appWindow, type PhysicalPosition, type PhysicalSize } from '@/lib/window'
import { dockGeometry, focusSize, RESTORE_FALLBACK } from './geometry'

export type WindowApi = Pick<
  typeof appWindow,
  | 'isMaximized'
  | 'maximize'
  | 'unmaximize'
  | 'innerSize'
  | 'outerPosition'
  | 'setSize'
  | 'setPosition'
  | 'center'
  | 'currentMonitor'
>

export type SavedGeometry = { maximized: boolean; size: PhysicalSize; position: PhysicalPosition }

/** Thrown inside a sequence when a newer one has started; never shown. */
class Superseded extends Error {}

let generation = 0
let saved: SavedGeometry | null = null

/** What was saved by the last enter (for tests). */
export const savedGeometry = () => saved

export async function enterFocusWindow(win: WindowApi = appWindow): Promise<void> {
  const mine = ++generation
  const current = () => {
    if (generation !== mine) throw new Superseded()
  }
  try {
    const [maximized, size, position] = await Promise.all([win.isMaximized(), win.innerSize(), win.outerPosition()])
    current()
    saved = { maximized: maximized === true, size, position }
    if (maximized) {
      await win.unmaximize()
      current()
    }
    const monitor = await win.currentMonitor()
    current()
    if (!monitor) notify.error('未能读取显示器信息，窗口可能超出屏幕')
    const target = focusSize(monitor)
    await win.setSize(target.width, target.height, 'logical')
    current()
    await win.center()
  } catch (e) {
    if (e instanceof Superseded || generation !== mine) return
    notify.error('窗口缩放失败，界面仍可使用')
  }
}

export async function leaveFocusWindow(win: WindowApi = appWindow): Promise<void> {
  const mine = ++generation
  const before = saved
  if (!before) return
  const current = () => {
    if (generation !== mine) throw new Superseded()
  }
  const restore = async () => {
    await win.setSize(before.size.width, before.size.height, 'physical')
    current()
    await win.setPosition(before.position.x, before.position.y, 'physical')
  }
  try {
    const maximizedNow = (await win.isMaximized()) === true
    current()
    if (maximizedNow && !before.maximized) {
      await win.unmaximize()
      current()
      await restore()
    } else if (!maximizedNow && before.maximized) {
      await win.maximize()
    } else if (!maximizedNow && !before.maximized) {
      await restore()
    }
    saved = null
  } catch (e) {
    if (e instanceof Superseded) return
    try {
      await win.setSize(RESTORE_FALLBACK.width, RESTORE_FALLBACK.height, 'logical')
      await win.center()
    } catch {
      // The fallback is the last resort; the page stays usable either way.
    }
  }
}

export async function dockWindow(side: 'left' | 'right', win: WindowApi = appWindow): Promise<void> {
  let monitor
  try {
    monitor = await win.currentMonitor()
  } catch {
    monitor = null
  }
  if (!monitor) {
    notify.error('未能读取显示器信息，停靠失败')
    return
  }
  try {
    const inner = await win.innerSize()
    const g = dockGeometry(monitor, inner.width, side)
    await win.setSize(g.width, g.height, 'logical')
    await win.setPosition(g.x, g.y, 'logical')
  } catch {
    notify.error('停靠失败，请重试')
  }
}
