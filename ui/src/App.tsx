import { useEffect, useState } from 'react'
import { invoke, listen } from './lib/ipc'

type AppInfo = { name: string; version: string; description: string }

type State = { kind: 'loading' } | { kind: 'ready'; info: AppInfo } | { kind: 'failed'; error: string }

function isAppInfo(v: unknown): v is AppInfo {
  if (typeof v !== 'object' || v === null) return false
  const o = v as Record<string, unknown>
  return typeof o.name === 'string' && typeof o.version === 'string' && typeof o.description === 'string'
}

export default function App() {
  const [state, setState] = useState<State>({ kind: 'loading' })

  useEffect(() => {
    let live = true
    invoke('cmd_get_app_info').then(
      (info) => {
        if (!live) return
        if (isAppInfo(info)) setState({ kind: 'ready', info })
        else setState({ kind: 'failed', error: JSON.stringify(info) })
      },
      (error: unknown) => live && setState({ kind: 'failed', error: String(error) }),
    )
    return () => {
      live = false
    }
  }, [])

  // A close request from the system is refused by the program and announced here;
  // the page ends the program by destroying its window.
  useEffect(() => {
    const off = listen('close-requested', () => {
      invoke('plugin:window|destroy').catch((e: unknown) => console.error(e))
    })
    return () => {
      off.then((fn) => fn())
    }
  }, [])

  return (
    <main className="flex h-screen flex-col items-center justify-center gap-3 bg-white font-sans text-neutral-900">
      <img src="/tesselog.svg" alt="" className="h-20 w-20" />
      {state.kind === 'ready' && (
        <>
          <h1 className="text-3xl font-semibold">{state.info.name}</h1>
          <p className="text-neutral-500">{state.info.version}</p>
          <p>{state.info.description}</p>
        </>
      )}
      {state.kind === 'failed' && <p className="text-red-600">{state.error}</p>}
    </main>
  )
}
