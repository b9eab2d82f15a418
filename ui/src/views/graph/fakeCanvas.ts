// For unit tests (jsdom has no Canvas 2D): a context that records what is drawn,
// and a canvas box of a fixed size at the page's top left.
import { vi } from 'vitest'

export type Drawn = {
  /** Each stroke or fill: the style in force and the path commands since the last beginPath. */
  paints: { op: 'stroke' | 'fill'; style: string; segments: number; width: number; points?: [number, number][] }[]
  texts: { text: string; x: number; y: number; font: string }[]
  /** Each rectangle filled or stroked on its own (not through a path), with the style in force. */
  rects: { style: string; stroke?: true }[]
  /** How many rounded rectangles went into paths. */
  roundRects: number
}

export function fakeContext(drawn: Drawn) {
  let segments = 0
  const state: Record<string, unknown> = { strokeStyle: '#000', fillStyle: '#000', font: '10px sans-serif', globalAlpha: 1, lineWidth: 1 }
  const ctx = {
    beginPath: () => {
      segments = 0
    },
    moveTo: () => segments++,
    rect: () => segments++,
    roundRect: () => {
      drawn.roundRects++
      segments++
    },
    arc: () => {},
    lineTo: () => {},
    closePath: () => {},
    stroke: (path?: FakePath) =>
      drawn.paints.push({
        op: 'stroke',
        style: String(state.strokeStyle),
        segments: path ? path.segments : segments,
        width: Number(state.lineWidth),
        ...(path && { points: [...path.points] }),
      }),
    fill: (path?: FakePath) =>
      drawn.paints.push({
        op: 'fill',
        style: String(state.fillStyle),
        segments: path ? path.segments : segments,
        width: Number(state.lineWidth),
        ...(path && { points: [...path.points] }),
      }),
    fillRect: () => drawn.rects.push({ style: String(state.fillStyle) }),
    strokeRect: () => drawn.rects.push({ style: String(state.strokeStyle), stroke: true }),
    fillText: (text: string, x: number, y: number) => drawn.texts.push({ text, x, y, font: String(state.font) }),
    measureText: (text: string) => ({ width: Array.from(text).length * 6 }),
    setTransform: () => {},
    clearRect: () => {},
    setLineDash: () => {},
  }
  return new Proxy(ctx, {
    get: (target, key: string) => (key in target ? target[key as keyof typeof target] : state[key]),
    set: (_target, key: string, value) => {
      state[key] = value
      return true
    },
  }) as unknown as CanvasRenderingContext2D
}

/** A kept path: counts its subpaths as the context counts those of its own path. */
class FakePath {
  segments = 0
  /** The points the path went through, in order. */
  points: [number, number][] = []
  moveTo(x: number, y: number) {
    this.segments++
    this.points.push([x, y])
  }
  lineTo(x: number, y: number) {
    this.points.push([x, y])
  }
  closePath() {}
}

/**
 * A ResizeObserver that, as a browser's does, reports each element once after it
 * is observed (here in a microtask), and never again.
 */
class ReportOnceResizeObserver {
  private live = true
  constructor(private readonly callback: ResizeObserverCallback) {}
  observe(target: Element) {
    queueMicrotask(() => {
      if (this.live) this.callback([{ target } as ResizeObserverEntry], this as unknown as ResizeObserver)
    })
  }
  unobserve() {}
  disconnect() {
    this.live = false
  }
}

/**
 * Every canvas gets the recording context and an 800 × 600 box, reported once by
 * the ResizeObserver; returns what was drawn.
 */
export function installFakeCanvas(): Drawn {
  const drawn: Drawn = { paints: [], texts: [], rects: [], roundRects: 0 }
  vi.stubGlobal('ResizeObserver', ReportOnceResizeObserver)
  vi.stubGlobal('Path2D', FakePath)
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(() => fakeContext(drawn) as never)
  vi.spyOn(HTMLCanvasElement.prototype, 'getBoundingClientRect').mockImplementation(
    () => ({ left: 0, top: 0, x: 0, y: 0, width: 800, height: 600, right: 800, bottom: 600, toJSON: () => ({}) }) as DOMRect,
  )
  return drawn
}

/** Waits for the next animation frame (the renderer draws in one). */
export const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()))
