// Subscribes a component to an event from the program for as long as it is
// mounted. The handler may change on every render; the newest one is called.
// The remover is called on unmount, also when the subscription resolves after it.
import { useEffect, useRef } from 'react'
import { useTransport, type EventPayload } from './ipc'

export function useCoreEvent<P>(event: string, handler: (payload: P, event: EventPayload<P>) => void): void {
  const { listen } = useTransport()
  const latest = useRef(handler)
  useEffect(() => {
    latest.current = handler
  })
  useEffect(() => {
    let active = true
    let off: (() => void) | undefined
    listen<P>(event, (e) => {
      if (active) latest.current(e.payload, e)
    }).then(
      (fn) => {
        if (active) off = fn
        else fn()
      },
      () => {},
    )
    return () => {
      active = false
      off?.()
    }
  }, [event, listen])
}
