import { lazy, Suspense, useDeferredValue, useEffect, useMemo, useState } from 'react'
import { useTransport } from '@/lib/ipc'
import { useCoreEvent } from '@/lib/useCoreEvent'
import { useAppWindow } from '@/lib/window'
import { useLlmTaskStore, type LlmProgressEvent } from '@/stores/llmTaskStore'
import { useNavStore } from '@/stores/navStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { NavRail } from '@/app/frame/NavRail'
import { StatusBar } from '@/app/frame/StatusBar'
import { TitleBar } from '@/app/frame/TitleBar'
import { DebugBridge } from '@/app/debug/DebugBridge'
import { pageEntry, prefetchPage, prefetchPagesWhenIdle, readAheadOnShow } from '@/app/pages'
import { LlmTaskPanel } from '@/app/tasks/LlmTaskPanel'
import { WelcomeScreen } from '@/app/welcome/WelcomeScreen'
import { ConfirmHost } from '@/app/ConfirmHost'
import { startFreshOnWorkspaceChange } from '@/app/freshWorkspace'
import { pickAndOpenWorkspace } from '@/app/actions/openWorkspace'
import { refreshRecent } from '@/app/actions/recentWorkspaces'
import { checkForUpdate } from '@/views/settings/actions/checkForUpdate'
import { SidePaneWorkspace } from '@/components/SidePaneLayout'
import { createFocusWindow } from '@/views/todo/focus/windowFit'
import { startFocusRule } from '@/lib/focusRule'

const SettingsPage = lazy(() => import('@/views/settings/SettingsPage'))
const FocusMode = lazy(() => import('@/views/todo/focus/FocusMode'))

const ignore = () => {}

export default function App() {
  const transport = useTransport()
  const appWindow = useAppWindow()
  const root = useWorkspaceStore((s) => s.root)
  const activePage = useNavStore((s) => s.activePage)
  const setPage = useNavStore((s) => s.setPage)
  const settingsOpen = useNavStore((s) => s.settingsOpen)
  const openSettings = useNavStore((s) => s.openSettings)
  const closeSettings = useNavStore((s) => s.closeSettings)
  const focusModeOpen = useNavStore((s) => s.focusModeOpen)
  // One for the page's life: each entering of focus mode cancels a leave still running.
  const [focusWindow] = useState(() => createFocusWindow(appWindow))
  const applyEvent = useLlmTaskStore((s) => s.applyEvent)

  // A close request from the system: the page ends the program by destroying its
  // window. Until the page says it listens, the program lets a close go through,
  // so a page that breaks at start never leaves a window that cannot be closed.
  useEffect(() => {
    const off = transport.listen('close-requested', () => {
      appWindow.destroy().catch(ignore)
    })
    off.then(() => transport.emit('close-requested-listening'), ignore).catch(ignore)
    return () => {
      off.then((fn) => fn(), ignore)
    }
  }, [transport, appWindow])

  useCoreEvent<LlmProgressEvent>('llm-progress', applyEvent)

  useEffect(() => {
    void refreshRecent(transport)
    checkForUpdate(transport).catch((e: unknown) => console.error(e))
  }, [transport])

  // The shown page's code loads with the frame, so opening a workspace waits for
  // no code; the other pages' code follows once one is open and the page is idle.
  useEffect(() => prefetchPage(useNavStore.getState().activePage), [])
  useEffect(() => readAheadOnShow(transport), [transport])
  useEffect(startFreshOnWorkspaceChange, [])
  // Focus is the frame's rule: closed, disabled or removed, a control hands it on.
  useEffect(() => startFocusRule(), [])
  useEffect(() => (root ? prefetchPagesWhenIdle() : undefined), [root])

  // A page whose code is still on its way keeps the one shown until it arrives,
  // instead of a blank fallback that React then holds back for a moment. A page
  // whose code is there is shown at once, in the click's own render.
  const deferredPage = useDeferredValue(activePage)
  const shownPage = pageEntry(activePage).ready?.() ? activePage : deferredPage
  // One element per page: the rail's change of the chosen page re-renders the
  // frame at once, which leaves the shown page (a whole journal, say) as it is
  // until the next one takes its place.
  const page = useMemo(() => {
    const Page = pageEntry(shownPage).component
    return <Page />
  }, [shownPage])

  return (
    <div className="flex h-full flex-col bg-background text-foreground">
      {focusModeOpen ? (
        <Suspense>
          <FocusMode focusWindow={focusWindow} />
        </Suspense>
      ) : (
        <>
          <TitleBar />
          {root ? (
            <div className="relative flex min-h-0 flex-1">
              {/* Under the settings overlay the page stays mounted but out of reach. */}
              <div className="contents" inert={settingsOpen} aria-hidden={settingsOpen || undefined}>
                <NavRail active={activePage} onSelect={setPage} onOpenSettings={openSettings} />
                <main className="flex min-w-0 flex-1 flex-col">
                  <SidePaneWorkspace.Provider value={root}>
                    <Suspense>{page}</Suspense>
                  </SidePaneWorkspace.Provider>
                </main>
              </div>
              {settingsOpen && (
                <div className="absolute inset-0 z-50 bg-background">
                  <Suspense>
                    <SettingsPage onClose={closeSettings} />
                  </Suspense>
                </div>
              )}
            </div>
          ) : (
            <WelcomeScreen onOpen={() => void pickAndOpenWorkspace(transport)} />
          )}
          <StatusBar />
          <LlmTaskPanel />
        </>
      )}
      <ConfirmHost />
      <DebugBridge />
    </div>
  )
}
