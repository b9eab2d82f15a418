// The page's own window, through the shell's window operations.
import { listen, type UnlistenFn } from './ipc'
import { plugin } from './commands'

export const appWindow = {
  minimize: () => plugin<null>('plugin:window|minimize'),
  toggleMaximize: () => plugin<null>('plugin:window|toggle_maximize'),
  isMaximized: () => plugin<boolean>('plugin:window|is_maximized'),
  destroy: () => plugin<null>('plugin:window|destroy'),
  setFocus: () => plugin<null>('plugin:window|set_focus'),
  isAlwaysOnTop: () => plugin<boolean>('plugin:window|is_always_on_top'),
  setAlwaysOnTop: (value: boolean) => plugin<null>('plugin:window|set_always_on_top', value),
  startDragging: () => plugin<null>('plugin:window|start_dragging'),
  internalToggleMaximize: () => plugin<null>('plugin:window|internal_toggle_maximize'),
  onResized: (handler: () => void): Promise<UnlistenFn> => listen('window-resized', handler),
}

/** The folder picker: the chosen folder's path, or null when cancelled. */
export function pickFolder(): Promise<unknown> {
  return plugin('plugin:dialog|open', true, false)
}
