// The side panel of a page with a resizable split: its width in pixels, kept per
// page and workspace in local storage, turned into the percentages the panel group
// works in. The pixel width holds when the window (the container) changes size.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react'
import type { ImperativePanelHandle } from 'react-resizable-panels'

export const SIDEBAR_DEFAULT = 240
export const SIDEBAR_MIN = 200
export const SIDEBAR_MAX = 420
const WRITE_DELAY_MS = 50
const UNMEASURED_CONTAINER = 1200

/** A workspace root as part of a storage key: every character but A-Z, a-z, 0-9 becomes "_". */
export const rootKeyPart = (root: string) => root.replace(/[^A-Za-z0-9]/g, '_')

export const sidebarKey = (pageKey: string, root: string) => `sidebar_width_${pageKey}_${rootKeyPart(root)}`

export const clampWidth = (px: number) => Math.min(SIDEBAR_MAX, Math.max(SIDEBAR_MIN, Math.round(px)))

function readStoredWidth(key: string | null): number {
  if (key === null) return SIDEBAR_DEFAULT
  let raw: string | null
  try {
    raw = localStorage.getItem(key)
  } catch {
    return SIDEBAR_DEFAULT
  }
  const value = raw === null || raw.trim() === '' ? NaN : Number(raw)
  return Number.isFinite(value) ? clampWidth(value) : SIDEBAR_DEFAULT
}

export type ResizableSidebar = {
  containerRef: (el: HTMLElement | null) => void
  panelRef: React.RefObject<ImperativePanelHandle | null>
  defaultSizePct: number
  minSizePct: number
  maxSizePct: number
  onLayout: (sizes: number[]) => void
  width: number
  reset: () => void
}

/** `root`: the open workspace (the width is kept per page and workspace), or null. */
export function useResizableSidebar(pageKey: string, root: string | null): ResizableSidebar {
  const key = root === null ? null : sidebarKey(pageKey, root)
  // A width set in this workspace; otherwise the stored one is read (again after
  // a change of workspace).
  const [set, setSet] = useState<{ key: string | null; width: number } | null>(null)
  const width = set !== null && set.key === key ? set.width : readStoredWidth(key)

  const [container, setContainer] = useState<HTMLElement | null>(null)
  const [containerWidth, setContainerWidth] = useState(0)
  const panelRef = useRef<ImperativePanelHandle | null>(null)
  const pendingWrite = useRef<ReturnType<typeof setTimeout> | null>(null)

  const dropPendingWrite = () => {
    if (pendingWrite.current !== null) clearTimeout(pendingWrite.current)
    pendingWrite.current = null
  }
  useEffect(() => dropPendingWrite, [])

  // Set from a new container width until the side panel has been resized for it:
  // layouts the group reports meanwhile (it clamps the old percentage to the new
  // bounds) are not the user's and must not become the width.
  const resyncing = useRef(false)
  const lastMeasured = useRef(0)

  // Measured, and the side pane given its width, before the page is first painted:
  // a page shown at a share of an assumed width would be laid out (and its main
  // area drawn) twice, with a visible jump of the split.
  useLayoutEffect(() => {
    if (!container) return
    const measure = () => {
      const measured = container.getBoundingClientRect().width
      if (measured === lastMeasured.current) return
      lastMeasured.current = measured
      if (measured > 0) resyncing.current = true
      setContainerWidth(measured)
    }
    measure()
    const observer = new ResizeObserver(measure)
    observer.observe(container)
    return () => observer.disconnect()
  }, [container])

  const effectiveContainer = containerWidth > 0 ? containerWidth : UNMEASURED_CONTAINER
  const pct = (px: number) => (px / effectiveContainer) * 100
  const defaultSizePct = pct(width)

  // Keep the side panel's pixel width when the container or the width changes.
  useLayoutEffect(() => {
    if (containerWidth <= 0) return
    try {
      panelRef.current?.resize((width / containerWidth) * 100)
    } catch {
      // the panel may not be registered with its group yet
    }
    resyncing.current = false
  }, [containerWidth, width])

  const setWidth = useCallback(
    (px: number) => {
      const next = clampWidth(px)
      setSet({ key, width: next })
      dropPendingWrite()
      if (key === null) return
      pendingWrite.current = setTimeout(() => {
        pendingWrite.current = null
        try {
          localStorage.setItem(key, String(next))
        } catch {
          // a preference that cannot be stored is only lost
        }
      }, WRITE_DELAY_MS)
    },
    [key],
  )

  const onLayout = useCallback(
    (sizes: number[]) => {
      if (containerWidth <= 0 || sizes.length === 0 || resyncing.current) return
      const px = clampWidth((sizes[0] * containerWidth) / 100)
      if (px !== width) setWidth(px)
    },
    [containerWidth, width, setWidth],
  )

  const reset = useCallback(() => {
    dropPendingWrite()
    setSet({ key, width: SIDEBAR_DEFAULT })
    if (key === null) return
    try {
      localStorage.removeItem(key)
    } catch {
      // nothing stored that could be removed
    }
  }, [key])

  return {
    containerRef: setContainer,
    panelRef,
    defaultSizePct,
    minSizePct: pct(SIDEBAR_MIN),
    maxSizePct: pct(SIDEBAR_MAX),
    onLayout,
    width,
    reset,
  }
}
