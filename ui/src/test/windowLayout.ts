// Lays out a windowed list as a browser would, for jsdom (which lays out nothing):
// the element that scrolls it shows `height` px and is scrolled to y, and the list
// (the element matching `list`) starts `top` px into the scrolled content.
import { act, fireEvent } from '@/test/render'
import { vi } from 'vitest'

export function layOutWindow(scroller: HTMLElement, list: string, height: number, top = 0) {
  let y = 0
  Object.defineProperty(scroller, 'clientHeight', { configurable: true, get: () => height })
  Object.defineProperty(scroller, 'scrollTop', { configurable: true, get: () => y, set: (v: number) => (y = Math.max(0, v)) })
  const own = Element.prototype.getBoundingClientRect
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    if (this.matches(list)) return { top: top - y, height: 0 } as DOMRect
    return own.call(this)
  })
  const scrollTo = (to: number) => {
    y = to
    fireEvent.scroll(scroller)
  }
  scrollTo(0)
  return { scrollTo, scrollTop: () => y }
}

/** Moves the focus as Tab (or Shift+Tab) does: to the next (previous) focusable element in document order. */
export function pressTab(back = false) {
  const all = [...document.querySelectorAll<HTMLElement>('button:not([disabled]), textarea:not([disabled]), input:not([disabled]), [tabindex="0"]')]
  const at = all.indexOf(document.activeElement as HTMLElement)
  act(() => all[at + (back ? -1 : 1)]?.focus())
}
