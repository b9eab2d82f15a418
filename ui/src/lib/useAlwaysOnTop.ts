import { useCallback, useEffect, useState } from 'react'
import { useAppWindow } from '@/lib/window'

export function useAlwaysOnTop() {
  const appWindow = useAppWindow()
  const [isAlwaysOnTop, setIsAlwaysOnTop] = useState(false)

  useEffect(() => {
    let live = true
    appWindow.isAlwaysOnTop().then(
      (on) => live && setIsAlwaysOnTop(on === true),
      () => {},
    )
    return () => {
      live = false
    }
  }, [appWindow])

  const toggle = useCallback(async () => {
    const next = !isAlwaysOnTop
    await appWindow.setAlwaysOnTop(next)
    setIsAlwaysOnTop(next)
  }, [appWindow, isAlwaysOnTop])

  return { isAlwaysOnTop, toggle }
}
