import { useEffect } from 'react'
import { startDebugBridge } from '@/app/debugBridge'

/** The page's half of the debug bridge; it renders nothing. */
export function DebugBridge() {
  useEffect(() => {
    void startDebugBridge()
  }, [])
  return null
}
