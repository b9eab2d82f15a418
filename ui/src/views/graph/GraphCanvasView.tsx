// The canvas element and its renderer, for as long as this component is mounted.
// The scene, the palette and the handlers go to the renderer as they change; its
// size follows the element's box.
//
// The canvas carries a read-only hook, `__graph`, for the browser tests and the
// benchmark: the nodes and edges as last drawn (with their places on the page),
// the view, and which node lies under a page point.
import { useEffect, useLayoutEffect, useRef, useState } from 'react'
import { GraphRenderer, palettes, type HoveredNode, type RendererHandlers, type Scene } from './graphRenderer'

type Props = {
  scene: Scene
  theme: 'light' | 'dark'
  handlers: RendererHandlers
  onInstance: (renderer: GraphRenderer | null) => void
  /** The canvas's name for assistive technology: what it shows, in words. */
  label: string
  /** The id of the text that tells its keys. */
  describedBy?: string
}

export type GraphHook = {
  nodes: GraphRenderer['drawnNodes']
  edges: GraphRenderer['drawnEdges']
  view: GraphRenderer['viewState']
  hit: GraphRenderer['hit']
}

export function GraphCanvasView({ scene, theme, handlers, onInstance, label, describedBy }: Props) {
  const canvasRef = useRef<HTMLCanvasElement>(null)
  const rendererRef = useRef<GraphRenderer | null>(null)
  const latest = useRef(handlers)
  useEffect(() => {
    latest.current = handlers
  })
  // The name of the node under the pointer, shown over the canvas (no redraw of the graph).
  const [hovered, setHovered] = useState<HoveredNode | null>(null)

  // Layout effects: the renderer exists, and draws a new scene, before the
  // browser paints the page around it.
  useLayoutEffect(() => {
    const canvas = canvasRef.current
    if (!canvas) return
    const renderer = new GraphRenderer(canvas, {
      onRelease: (...args) => latest.current.onRelease(...args),
      onSelectEdge: (id) => latest.current.onSelectEdge(id),
      onSelectNode: (id) => latest.current.onSelectNode?.(id),
      onConfirmEdge: (id) => latest.current.onConfirmEdge?.(id),
      onDeleteEdge: (id) => latest.current.onDeleteEdge?.(id),
      onHover: setHovered,
    })
    rendererRef.current = renderer
    const hook: GraphHook = {
      nodes: () => renderer.drawnNodes(),
      edges: () => renderer.drawnEdges(),
      view: () => renderer.viewState(),
      hit: (x, y) => renderer.hit(x, y),
    }
    Object.defineProperty(canvas, '__graph', { value: Object.freeze(hook), configurable: true })
    // The size comes with the observer's first report, made once layout is done in
    // the frame that first shows the canvas (and drawn in that frame). Measured
    // here, it would force a layout at once, and could be taken before the page
    // around it settled its sizes in the same commit, costing a second canvas.
    const observer = new ResizeObserver(() => {
      const box = canvas.getBoundingClientRect()
      renderer.resize(box.width, box.height, window.devicePixelRatio || 1)
    })
    observer.observe(canvas)
    onInstance(renderer)
    return () => {
      onInstance(null)
      observer.disconnect()
      renderer.destroy()
      rendererRef.current = null
    }
  }, [onInstance])

  // The colours before the scene: a new arrangement is drawn at once, in them.
  useLayoutEffect(() => {
    rendererRef.current?.setPalette(palettes[theme])
  }, [theme])

  useLayoutEffect(() => {
    rendererRef.current?.setScene(scene)
  }, [scene])

  return (
    <>
      <canvas
        ref={canvasRef}
        // Keys work the drawing (see GraphRenderer): a screen reader passes them on.
        role="application"
        aria-roledescription="图谱"
        aria-label={label}
        aria-describedby={describedBy}
        tabIndex={0}
        data-testid="graph-surface"
        data-main-action=""
        className="outline-hidden focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-ring focus-visible:outline-solid"
        style={{ display: 'block', width: '100%', height: '100%', touchAction: 'none' }}
      />
      {hovered && <NodeTip node={hovered} />}
    </>
  )
}

/** A node's name above it (below it when there is no room above), over the canvas. */
function NodeTip({ node }: { node: HoveredNode }) {
  const above = node.y - node.r - 6 >= 24
  return (
    <div
      role="tooltip"
      dir="auto"
      data-testid="graph-node-tip"
      className="pointer-events-none absolute z-10 max-w-64 truncate rounded-md border border-border bg-popover px-2 py-1 text-xs text-popover-foreground shadow-md"
      style={{
        left: node.x,
        top: above ? node.y - node.r - 6 : node.y + node.r + 6,
        transform: above ? 'translate(-50%, -100%)' : 'translate(-50%, 0)',
      }}
    >
      {node.label}
    </div>
  )
}
