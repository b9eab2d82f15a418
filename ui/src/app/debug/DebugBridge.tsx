import { useEffect } from 'react'
import { createDebugBridge } from '@/app/debugBridge'
import { useTransport } from '@/lib/ipc'

/** The page's half of the debug bridge, for the life of the frame; it renders nothing. */
export function DebugBridge() {
  const transport = useTransport()
  useEffect(() => {
    const bridge = createDebugBridge(transport)
    void bridge.start()
    return bridge.stop
  }, [transport])
  return null
}
