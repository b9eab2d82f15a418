// The page's own window, through the shell's window operations over the transport
// it is given (`windowOf`, or `useAppWindow` in a component).
import { useMemo } from 'react'
import { useTransport, type Transport, type UnlistenFn } from './ipc'
import { plugin as pluginOver, type PluginName } from './commands'

export type AppWindow = ReturnType<typeof windowOf>

/** The window's operations over `transport`. */
export function windowOf(transport: Transport) {
  const plugin = <R>(name: PluginName, ...params: unknown[]) => pluginOver<R>(transport, name, ...params)
  return {
    minimize: () => plugin<null>('plugin:window|minimize'),
    toggleMaximize: () => plugin<null>('plugin:window|toggle_maximize'),
    isMaximized: () => plugin<boolean>('plugin:window|is_maximized'),
    destroy: () => plugin<null>('plugin:window|destroy'),
    setFocus: () => plugin<null>('plugin:window|set_focus'),
    isAlwaysOnTop: () => plugin<boolean>('plugin:window|is_always_on_top'),
    setAlwaysOnTop: (value: boolean) => plugin<null>('plugin:window|set_always_on_top', value),
    startDragging: () => plugin<null>('plugin:window|start_dragging'),
    internalToggleMaximize: () => plugin<null>('plugin:window|internal_toggle_maximize'),
    onResized: (handler: () => void): Promise<UnlistenFn> => transport.listen('window-resized', handler),
    maximize: () => plugin<null>('plugin:window|maximize'),
    unmaximize: () => plugin<null>('plugin:window|unmaximize'),
    /** The client area in physical pixels. */
    innerSize: () => plugin<PhysicalSize>('plugin:window|inner_size'),
    /** The top-left corner in physical pixels. */
    outerPosition: () => plugin<PhysicalPosition>('plugin:window|outer_position'),
    setSize: (width: number, height: number, unit: PixelUnit = 'logical') =>
      plugin<null>('plugin:window|set_size', width, height, unit),
    setPosition: (x: number, y: number, unit: PixelUnit = 'logical') =>
      plugin<null>('plugin:window|set_position', x, y, unit),
    center: () => plugin<null>('plugin:window|center'),
    currentMonitor: () => plugin<Monitor | null>('plugin:window|current_monitor'),
  }
}

/** The window's operations over the transport handed down to this component. */
export function useAppWindow(): AppWindow {
  const transport = useTransport()
  return useMemo(() => windowOf(transport), [transport])
}

export type PixelUnit = 'logical' | 'physical'
export type PhysicalSize = { width: number; height: number }
export type PhysicalPosition = { x: number; y: number }
export type Monitor = {
  name: string | null
  scaleFactor: number
  position: PhysicalPosition | null
  size: PhysicalSize
  workArea?: { position: PhysicalPosition; size: PhysicalSize }
}

/** The folder picker over `transport`: the chosen folder's path, or null when cancelled. */
export function pickFolder(transport: Transport): Promise<unknown> {
  return pluginOver(transport, 'plugin:dialog|open', true, false)
}
