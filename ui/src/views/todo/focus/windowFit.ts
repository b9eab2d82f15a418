// Entering and leaving focus mode: the window shrinks to the focus panel and is
// put back afterwards. One generation counter is shared by both sequences of a
// `createFocusWindow`, so a leave that starts while an enter is still running
// cancels the rest of the enter, and the other way round; the frame keeps one for
// the page's life.
import { notify } from '@/lib/notify'
import type { AppWindow, PhysicalPosition, PhysicalSize } from '@/lib/window'
import { dockGeometry, focusSize, RESTORE_FALLBACK } from './geometry'

export type WindowApi = Pick<
  AppWindow,
  | 'isMaximized'
  | 'maximize'
  | 'unmaximize'
  | 'innerSize'
  | 'outerPosition'
  | 'setSize'
  | 'setPosition'
  | 'center'
  | 'currentMonitor'
  | 'onResized'
>

type Geometry = { size: PhysicalSize; position: PhysicalPosition }
/** `normal`: where a maximized window stood before it was maximized, read after
 * unmaximizing it; set back before maximizing again, so that a later unmaximize
 * gives that frame and not the focus panel's. */
export type SavedGeometry = Geometry & { maximized: boolean; normal?: Geometry }

/** How long to wait for the window manager to answer an unmaximize. */
const UNMAXIMIZE_WAIT_MS = 1000

/** Resolves on the window's next resize notification, or after `ms` when none comes. */
async function nextResize(win: WindowApi, ms: number): Promise<() => Promise<void>> {
  let resolve = () => {}
  const resized = new Promise<void>((r) => (resolve = r))
  const off = await win.onResized(() => resolve())
  return async () => {
    const timer = setTimeout(resolve, ms)
    await resized
    clearTimeout(timer)
    off()
  }
}

/** Thrown inside a sequence when a newer one has started; never shown. */
class Superseded extends Error {}

export type FocusWindow = ReturnType<typeof createFocusWindow>

/** Shrinks `win` to the focus panel (`enter`) and puts it back (`leave`). */
export function createFocusWindow(win: WindowApi) {
  let generation = 0
  let saved: SavedGeometry | null = null

  async function enter(): Promise<void> {
    const mine = ++generation
    const current = () => {
      if (generation !== mine) throw new Superseded()
    }
    try {
      const [maximized, size, position] = await Promise.all([win.isMaximized(), win.innerSize(), win.outerPosition()])
      current()
      const geometry: SavedGeometry = { maximized: maximized === true, size, position }
      saved = geometry
      if (maximized) {
        // The size reads are answered from the last configure event: wait for the
        // one that the unmaximize brings before reading the normal frame.
        const resized = await nextResize(win, UNMAXIMIZE_WAIT_MS)
        try {
          await win.unmaximize()
        } finally {
          await resized()
        }
        current()
        const [normalSize, normalPosition] = await Promise.all([win.innerSize(), win.outerPosition()])
        current()
        geometry.normal = { size: normalSize, position: normalPosition }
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

  async function leave(): Promise<void> {
    const mine = ++generation
    const before = saved
    if (!before) return
    const current = () => {
      if (generation !== mine) throw new Superseded()
    }
    const restore = async (g: Geometry) => {
      await win.setSize(g.size.width, g.size.height, 'physical')
      current()
      await win.setPosition(g.position.x, g.position.y, 'physical')
    }
    try {
      const maximizedNow = (await win.isMaximized()) === true
      current()
      if (maximizedNow && !before.maximized) {
        await win.unmaximize()
        current()
        await restore(before)
      } else if (!maximizedNow && before.maximized) {
        if (before.normal) {
          await restore(before.normal)
          current()
        }
        await win.maximize()
      } else if (!maximizedNow && !before.maximized) {
        await restore(before)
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

  /** What was saved by the last enter (for tests). */
  const savedGeometry = () => saved

  return { enter, leave, savedGeometry }
}

export async function dockWindow(side: 'left' | 'right', win: WindowApi): Promise<void> {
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
