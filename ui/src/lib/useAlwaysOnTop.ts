import { useCallback, useEffect, useState } from 'react'
import { appWindow } from '@/lib/window'

export function useAlwaysOnTop() {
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
  }, [])

  const toggle = useCallback(async () => {
    const next = !isAlwaysOnTop
    await appWindow.setAlwaysOnTop(next)
    setIsAlwaysOnTop(next)
  }, [isAlwaysOnTop])

  return { isAlwaysOnTop, toggle }
}
