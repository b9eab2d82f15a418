// A long list drawn in a window: only the rows in or near the view of the element
// that scrolls it are mounted, each placed at its offset inside a box as tall as
// the whole list. Rows are measured once drawn (a ResizeObserver), so rows of any
// height work; unmeasured rows count with an estimate. Written here rather than
// taken from a library: it is small, and it has to keep what a library would not
// know about - the focused row and its neighbours stay mounted, so Tab and
// Shift+Tab walk through every row in order, and rows the caller names (a row
// being edited) never lose their state by scrolling away.
import { startTransition, useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState, type FocusEvent } from 'react'

/** The nearest of these around the list is the element that scrolls it. */
const SCROLLER = '[data-slot="scroll-area-viewport"], [data-zone-scroll]'
/** The view's height before the page is laid out (and where nothing is, as in unit tests). */
const FALLBACK_VIEW = 800

export type WindowedRow = { index: number; key: string; top: number }

export type WindowedListOptions<T> = {
  items: readonly T[]
  /** A key per item, a function defined once (not in the component's body): heights are kept by key, so a reordered list keeps them. */
  keyOf: (item: T) => string
  /** A row's height in pixels until it has been measured. */
  estimate: number
  /** Pixels between two rows. */
  gap?: number
  /** Pixels drawn beyond each edge of the view. */
  overscan?: number
  /** Indices drawn wherever the view is (for example a row being edited). */
  keep?: readonly number[]
}

export type WindowedList = {
  /** For the list's box: it must be positioned (relative) and take `height`. */
  listRef: (el: HTMLElement | null) => void | (() => void)
  height: number
  /** The rows to draw, in list order, each at `top` inside the list's box. */
  rows: WindowedRow[]
  /** For each drawn row's element, which carries `data-window-key` = its key: measures it. */
  measureRef: (el: HTMLElement | null) => void
  /** Scrolls the least needed to show the row at `index` whole, and draws it. */
  reveal: (index: number) => void
  /** For the list's box: the focused row and its neighbours stay drawn and in view. */
  onFocus: (e: FocusEvent<HTMLElement>) => void
  onBlur: (e: FocusEvent<HTMLElement>) => void
}

/** The first index whose row ends after `y` (offsets[i + 1] > y). */
function firstEndingAfter(offsets: Float64Array, count: number, y: number): number {
  let lo = 0
  let hi = count
  while (lo < hi) {
    const mid = (lo + hi) >> 1
    if (offsets[mid + 1] > y) hi = mid
    else lo = mid + 1
  }
  return lo
}

type Range = { first: number; last: number }

/** A key's index in `keys`, the map built on its first use: a long list drawn once and not focused needs none. */
function lazyIndex(keys: readonly string[]): { get: (key: string) => number | undefined } {
  let map: Map<string, number> | null = null
  return {
    get: (key) => {
      if (map === null) {
        map = new Map()
        for (let i = 0; i < keys.length; i++) map.set(keys[i], i)
      }
      return map.get(key)
    },
  }
}

/** The rows that meet the view from `top` down `height` pixels, widened by `overscan` on both sides. */
function rangeOf(offsets: Float64Array, count: number, top: number, height: number, overscan: number): Range {
  const h = height > 0 ? height : FALLBACK_VIEW
  const first = firstEndingAfter(offsets, count, top - overscan)
  let last = first
  while (last < count && offsets[last] < top + h + overscan) last++
  return { first, last: last - 1 }
}

export function useWindowedList<T>({ items, keyOf, estimate, gap = 0, overscan = 400, keep = [] }: WindowedListOptions<T>): WindowedList {
  // Measured heights by key: one map for the list's life, changed in place; `version`
  // counts its changes.
  const [heights] = useState(() => new Map<string, number>())
  const [version, bump] = useReducer((n: number) => n + 1, 0)
  const list = useRef<HTMLElement | null>(null)
  const scroller = useRef<HTMLElement | null>(null)
  // The view in the list's own coordinates (its top edge and height), as last read.
  const view = useRef({ top: 0, height: 0 })
  // Nothing is drawn before the view is read (in the layout effect below, before the
  // first paint). The first drawing holds only the rows in view; those beyond it
  // (`overscan`) come a frame later, so a long list shows as soon as a screenful can.
  const [range, setRange] = useState<Range>({ first: 0, last: -1 })
  const reach = useRef(0)
  const [focusKey, setFocusKey] = useState<string | null>(null)
  const [revealKey, setRevealKey] = useState<string | null>(null)

  const count = items.length
  // The keys change with the items only; the offsets also with every measurement, so
  // a long list's measured rows do not build its index again.
  const { keys, indexOf } = useMemo(() => {
    const keys = items.map(keyOf)
    return { keys, indexOf: lazyIndex(keys) }
  }, [items, keyOf])
  const offsets = useMemo(() => {
    const offsets = new Float64Array(keys.length + 1)
    for (let i = 0; i < keys.length; i++) {
      offsets[i + 1] = offsets[i] + (heights.get(keys[i]) ?? estimate) + (i + 1 < keys.length ? gap : 0)
    }
    return offsets
    // `version` counts the changes of `heights`, which is changed in place.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [keys, heights, version, estimate, gap])
  // The drawn rows by key, for the measurements (only drawn rows are measured).
  const drawn = useRef(new Map<string, number>())
  const latest = useRef({ keys, indexOf, offsets })
  useLayoutEffect(() => {
    latest.current = { keys, indexOf, offsets }
  })

  /** Reads where the view is; draws again when that changes the rows in it. */
  const readView = useCallback(() => {
    const s = scroller.current
    const l = list.current
    if (!l) return
    if (s) {
      const listTop = l.getBoundingClientRect().top - s.getBoundingClientRect().top + s.scrollTop
      view.current = { top: s.scrollTop - listTop, height: s.clientHeight }
    }
    // (Without an element that scrolls it, the list shows from its top.)
    const { offsets: o, keys: k } = latest.current
    const next = rangeOf(o, k.length, view.current.top, view.current.height, reach.current)
    setRange((r) => (r.first === next.first && r.last === next.last ? r : next))
  }, [])
  useEffect(() => {
    // The rows beyond the view can wait: drawn in slices between frames, after the
    // rows in view are painted.
    const widen = () => {
      reach.current = overscan
      startTransition(readView)
    }
    if (typeof requestAnimationFrame !== 'function') return widen()
    const id = requestAnimationFrame(widen)
    return () => cancelAnimationFrame(id)
  }, [overscan, readView])

  // One observer per list measures the drawn rows. A row above the view that turns
  // out taller or shorter than counted moves the scroll position by as much, so the
  // rows in view stay where they are.
  const observer = useRef<ResizeObserver | null>(null)
  const observe = useCallback(() => {
    if (observer.current || typeof ResizeObserver === 'undefined') return observer.current
    observer.current = new ResizeObserver((entries) => {
      const { indexOf: at, offsets: o } = latest.current
      const indexOfRow = (key: string) => drawn.current.get(key) ?? at.get(key)
      let changed = false
      let shift = 0
      for (const entry of entries) {
        const el = entry.target as HTMLElement
        const key = el.dataset.windowKey
        if (key === undefined) continue
        const h = entry.borderBoxSize?.[0]?.blockSize ?? el.getBoundingClientRect().height
        const before = heights.get(key) ?? estimate
        if (h <= 0 || h === before) continue
        heights.set(key, h)
        changed = true
        const i = indexOfRow(key)
        if (i !== undefined && o[i + 1] <= view.current.top) shift += h - before
      }
      if (shift !== 0 && scroller.current) scroller.current.scrollTop += shift
      if (changed) bump()
    })
    return observer.current
  }, [estimate, heights])
  useEffect(() => () => observer.current?.disconnect(), [])

  const measureRef = useCallback(
    (el: HTMLElement | null) => {
      if (!el) return
      const ro = observe()
      if (ro) {
        ro.observe(el)
        return () => ro.unobserve(el)
      }
      // Without an observer: measure once, as drawn.
      const key = el.dataset.windowKey
      const h = el.getBoundingClientRect().height
      if (key !== undefined && h > 0 && heights.get(key) !== h) {
        heights.set(key, h)
        bump()
      }
    },
    [observe, heights],
  )

  const listRef = useCallback(
    (el: HTMLElement | null) => {
      list.current = el
      if (!el) return
      const s = el.parentElement?.closest<HTMLElement>(SCROLLER) ?? null
      scroller.current = s
      if (!s) return
      const onScroll = () => readView()
      s.addEventListener('scroll', onScroll, { passive: true })
      const ro = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(onScroll)
      ro?.observe(s)
      return () => {
        s.removeEventListener('scroll', onScroll)
        ro?.disconnect()
        scroller.current = null
        list.current = null
      }
    },
    [readView],
  )

  // After every drawing: rows may have been measured, and what lies above the list
  // may have changed height and moved it.
  useLayoutEffect(() => readView())

  const reveal = useCallback(
    (index: number) => {
      const { keys: k, offsets: o } = latest.current
      if (index < 0 || index >= k.length) return
      const s = scroller.current
      if (s) {
        const listTop = s.scrollTop - view.current.top
        const rowTop = listTop + o[index]
        const rowBottom = listTop + o[index + 1] - (index + 1 < k.length ? gap : 0)
        if (rowTop < s.scrollTop) s.scrollTop = rowTop
        else if (rowBottom > s.scrollTop + s.clientHeight) s.scrollTop = Math.min(rowTop, rowBottom - s.clientHeight)
      }
      setRevealKey(k[index])
      readView()
    },
    [gap, readView],
  )

  const onFocus = useCallback(
    (e: FocusEvent<HTMLElement>) => {
      const el = e.target instanceof Element ? e.target.closest<HTMLElement>('[data-window-key]') : null
      const key = el && list.current?.contains(el) ? el.dataset.windowKey : undefined
      if (key === undefined) return
      setFocusKey(key)
      const i = latest.current.indexOf.get(key)
      if (i !== undefined) reveal(i)
    },
    [reveal],
  )
  const onBlur = useCallback((e: FocusEvent<HTMLElement>) => {
    if (e.relatedTarget instanceof Node && list.current?.contains(e.relatedTarget)) return
    setFocusKey(null)
  }, [])

  // The rows to draw: those in the view, the first and the last (Tab from above or
  // Shift+Tab from below enters the list there), the focused row with its
  // neighbours, the row last revealed and the caller's.
  const last = Math.min(range.last, count - 1)
  const extra = new Set<number>(keep)
  if (count > 0) extra.add(0).add(count - 1)
  for (const key of [focusKey, revealKey]) {
    const i = key === null ? undefined : indexOf.get(key)
    if (i !== undefined) extra.add(i - 1).add(i).add(i + 1)
  }
  const indices: number[] = []
  for (let i = range.first; i <= last; i++) indices.push(i)
  for (const i of extra) if (i >= 0 && i < count && (i < range.first || i > last)) indices.push(i)
  indices.sort((a, b) => a - b)
  useLayoutEffect(() => {
    drawn.current = new Map(indices.map((i) => [keys[i], i]))
  })

  return {
    listRef,
    height: offsets[count],
    rows: indices.map((index) => ({ index, key: keys[index], top: offsets[index] })),
    measureRef,
    reveal,
    onFocus,
    onBlur,
  }
}

export type WindowedGridOptions<T> = {
  items: readonly T[]
  /** As for a list: a key per item, a function defined once. */
  keyOf: (item: T) => string
  /** A cell's least width and the room between cells (both ways), in pixels: the grid of `repeat(auto-fill, minmax(minWidth, 1fr))` with that gap. */
  minWidth: number
  gap: number
  /**
   * 'fit': when fewer items than fit in a row are there, they share the whole
   * width (CSS auto-fit); 'fill': they keep a cell's width (auto-fill).
   */
  tracks: 'fit' | 'fill'
  /** A row's height in pixels until it has been measured. */
  estimate: number
  /** Item indices drawn wherever the view is. */
  keep?: readonly number[]
}

export type WindowedGrid = {
  /** The grid's rows as a windowed list (for `WindowedRows`); a row's index names its items. */
  list: WindowedList
  /** Cells per row: a row `r` holds the items from `r * columns` up to `(r + 1) * columns`. */
  columns: number
  /** Scrolls the least needed to show the item at `index`, and draws its row. */
  reveal: (index: number) => void
}

/**
 * A grid of cells of one least width drawn in a window, a row at a time: the
 * columns are counted from the list box's width as the browser counts those of
 * `repeat(auto-fill, minmax(minWidth, 1fr))` (one until the box is laid out).
 */
export function useWindowedGrid<T>({ items, keyOf, minWidth, gap, tracks, estimate, keep = [] }: WindowedGridOptions<T>): WindowedGrid {
  const [width, setWidth] = useState(0)
  const fitting = width > 0 ? Math.max(1, Math.floor((width + gap) / (minWidth + gap))) : 1
  const columns = tracks === 'fit' ? Math.max(1, Math.min(fitting, items.length)) : fitting
  const rows = useMemo(() => {
    const out: (readonly T[])[] = []
    for (let i = 0; i < items.length; i += columns) out.push(items.slice(i, i + columns))
    return out
  }, [items, columns])
  // A row is known by its first item (and the column count, which changes what it holds).
  const rowKey = useCallback((row: readonly T[]) => `${columns}:${keyOf(row[0])}`, [columns, keyOf])
  const keepRows = useMemo(() => [...new Set(keep.map((i) => Math.floor(i / columns)))], [keep, columns])
  const list = useWindowedList({ items: rows, keyOf: rowKey, estimate, gap, keep: keepRows })

  const { listRef: inner, reveal: revealRow } = list
  const listRef = useCallback(
    (el: HTMLElement | null) => {
      const release = inner(el)
      if (!el) return release
      const read = () => setWidth(el.clientWidth)
      read()
      const ro = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(read)
      ro?.observe(el)
      return () => {
        ro?.disconnect()
        if (release) release()
        else inner(null)
      }
    },
    [inner],
  )
  const reveal = useCallback((index: number) => revealRow(Math.floor(index / columns)), [revealRow, columns])
  return { list: { ...list, listRef }, columns, reveal }
}
