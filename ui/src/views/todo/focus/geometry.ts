// The window sizes of focus mode, as pure functions of the monitor and the window.
import type { Monitor } from '@/lib/window'

export const FOCUS_SIZE = { width: 375, height: 667 }
/** Room kept free on the monitor: across, and down (title bars, panels). */
export const FOCUS_MARGIN = { across: 16, down: 96 }
export const RESTORE_FALLBACK = { width: 1400, height: 918 }
const DOCK_TOP = 32
const DOCK_MIN_WIDTH = 200

/** The logical size focus mode opens at: the phone-sized panel, shrunk to fit the monitor. */
export function focusSize(monitor: Monitor | null): { width: number; height: number } {
  if (!monitor) return { ...FOCUS_SIZE }
  const s = monitor.scaleFactor || 1
  return {
    width: Math.min(FOCUS_SIZE.width, Math.max(1, Math.floor(monitor.size.width / s - FOCUS_MARGIN.across))),
    height: Math.min(FOCUS_SIZE.height, Math.max(1, Math.floor(monitor.size.height / s - FOCUS_MARGIN.down))),
  }
}

/** The logical size and position of the window docked to one side of its monitor's full area. */
export function dockGeometry(
  monitor: Monitor,
  innerWidth: number,
  side: 'left' | 'right',
): { width: number; height: number; x: number; y: number } {
  const s = monitor.scaleFactor || 1
  const W = Math.floor(monitor.size.width / s)
  const H = Math.floor(monitor.size.height / s)
  const L = Math.floor((monitor.position?.x ?? 0) / s)
  const T = Math.floor((monitor.position?.y ?? 0) / s)
  const w = Math.round(innerWidth / s)
  const width = Math.max(DOCK_MIN_WIDTH, Math.min(w, W - FOCUS_MARGIN.across))
  return { width, height: H - FOCUS_MARGIN.down, y: T + DOCK_TOP, x: side === 'left' ? L : L + W - width }
}

/** Height of a focus-mode text area: steps of `step` from `min`, up to `max`. */
export function steppedHeight(scrollHeight: number, min: number, step: number, max: number): number {
  const steps = Math.max(0, Math.ceil((scrollHeight - min) / step))
  return Math.min(min + steps * step, max)
}
