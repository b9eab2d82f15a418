import { act, renderHook } from '@/test/render'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { sidebarKey, useResizableSidebar } from './useResizableSidebar'

// A ResizeObserver whose callbacks the test fires with a chosen width.
let observed: { el: Element; cb: ResizeObserverCallback }[] = []
class FakeResizeObserver {
  constructor(private cb: ResizeObserverCallback) {}
  observe(el: Element) {
    observed.push({ el, cb: this.cb })
  }
  unobserve() {}
  disconnect() {
    observed = observed.filter((o) => o.cb !== this.cb)
  }
}

function containerOf(width: number) {
  const el = document.createElement('div')
  el.getBoundingClientRect = () => ({ width }) as DOMRect
  return el
}
function resize(el: HTMLElement, width: number) {
  el.getBoundingClientRect = () => ({ width }) as DOMRect
  for (const o of observed.filter((o) => o.el === el)) o.cb([], {} as ResizeObserver)
}

beforeEach(() => {
  observed = []
  vi.stubGlobal('ResizeObserver', FakeResizeObserver)
  useWorkspaceStore.setState({ ...useWorkspaceStore.getInitialState(), root: '/w/a' })
})
afterEach(() => {
  vi.unstubAllGlobals()
  vi.useRealTimers()
})

describe('useResizableSidebar', () => {
  it('keys the width by page and workspace, every other character as "_"', () => {
    expect(sidebarKey('record', 'D:\\log')).toBe('sidebar_width_record_D__log')
  })

  it.each([
    ['600', 420],
    ['150', 200],
    ['abc', 240],
    ['', 240],
    ['300.6', 301],
  ])('stored %j reads as %i', (stored, width) => {
    localStorage.setItem(sidebarKey('record', '/w/a'), stored)
    const { result } = renderHook(() => useResizableSidebar('record', useWorkspaceStore((s) => s.root)))
    expect(result.current.width).toBe(width)
  })

  it('is 240 without a workspace or when storage cannot be read', () => {
    useWorkspaceStore.setState({ root: null })
    expect(renderHook(() => useResizableSidebar('record', useWorkspaceStore((s) => s.root))).result.current.width).toBe(240)
    useWorkspaceStore.setState({ root: '/w/a' })
    const get = vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied')
    })
    expect(renderHook(() => useResizableSidebar('record', useWorkspaceStore((s) => s.root))).result.current.width).toBe(240)
    get.mockRestore()
  })

  it('writes a dragged width 50 ms later, once, and keeps workspaces apart', () => {
    vi.useFakeTimers()
    const { result } = renderHook(() => useResizableSidebar('record', useWorkspaceStore((s) => s.root)))
    const el = containerOf(1000)
    act(() => result.current.containerRef(el))
    act(() => result.current.onLayout([30, 70]))
    act(() => result.current.onLayout([33, 67]))
    expect(result.current.width).toBe(330)
    expect(localStorage.getItem(sidebarKey('record', '/w/a'))).toBeNull()
    act(() => vi.advanceTimersByTime(50))
    expect(localStorage.getItem(sidebarKey('record', '/w/a'))).toBe('330')

    act(() => useWorkspaceStore.setState({ root: '/w/b' }))
    expect(result.current.width).toBe(240)
    act(() => useWorkspaceStore.setState({ root: '/w/a' }))
    expect(result.current.width).toBe(330)
  })

  it('a pending write is dropped on unmount and by reset', () => {
    vi.useFakeTimers()
    const key = sidebarKey('record', '/w/a')
    localStorage.setItem(key, '300')
    const { result, unmount } = renderHook(() => useResizableSidebar('record', useWorkspaceStore((s) => s.root)))
    act(() => result.current.containerRef(containerOf(1000)))
    act(() => result.current.onLayout([35, 65]))
    act(() => result.current.reset())
    act(() => vi.advanceTimersByTime(100))
    expect(result.current.width).toBe(240)
    expect(localStorage.getItem(key)).toBeNull()
    act(() => result.current.onLayout([35, 65]))
    unmount()
    vi.advanceTimersByTime(100)
    expect(localStorage.getItem(key)).toBeNull()
  })

  it('turns pixels into percent of the measured container and keeps the pixel width on resize', () => {
    const { result } = renderHook(() => useResizableSidebar('record', useWorkspaceStore((s) => s.root)))
    expect(result.current.defaultSizePct).toBeCloseTo(20) // 240 of the assumed 1200
    const resizeCalls: number[] = []
    result.current.panelRef.current = { resize: (n: number) => resizeCalls.push(n) } as never
    const el = containerOf(800)
    act(() => result.current.containerRef(el))
    expect(result.current.defaultSizePct).toBeCloseTo(30)
    expect(result.current.minSizePct).toBeCloseTo(25)
    expect(result.current.maxSizePct).toBeCloseTo(52.5)
    act(() => resize(el, 1600))
    expect(result.current.defaultSizePct).toBeCloseTo(15)
    expect(resizeCalls.at(-1)).toBeCloseTo(15)
    expect(result.current.width).toBe(240)
  })
})
