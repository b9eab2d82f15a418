import { useEffect } from 'react'
import { createDebugBridge } from '@/app/debugBridge'

/** The page's half of the debug bridge, for the life of the frame; it renders nothing. */
export function DebugBridge() {
  useEffect(() => {
    const bridge = createDebugBridge()
    void bridge.start()
    return bridge.stop
  }, [])
  return null
}
