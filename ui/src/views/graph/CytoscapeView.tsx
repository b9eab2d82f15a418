// The canvas itself: one cytoscape instance for as long as this component is
// mounted. It is driven directly: the first elements go in with the instance, each
// later change is one batch (removed, added, changed elements), and the pointer
// handlers of the view are attached to it and detached when it goes.
//
// Elements that carry their stored positions need no layout: the instance is made
// with them in place and fitted, so a large graph is set up once, not again by a
// second layout pass.
import { useEffect, useRef } from 'react'
import cytoscape, { type Core, type ElementDefinition, type LayoutOptions, type StylesheetJson } from 'cytoscape'
import coseBilkent from 'cytoscape-cose-bilkent'
import { canvasOptions, FIT_PADDING, type Position } from './graphModel'

cytoscape.use(coseBilkent)

export type CanvasHandlers = {
  /** A node was let go; `grabbed` is where it was when the pointer took it. */
  onRelease: (nodeId: string, grabbed: Position | null, released: Position) => void
  onSelectEdge: (edgeId: string | null) => void
}

type Props = {
  elements: ElementDefinition[]
  stylesheet: StylesheetJson
  layout: LayoutOptions
  handlers: CanvasHandlers
  onInstance: (cy: Core | null) => void
}

/**
 * Fits every element with the canvas padding. A large graph's placement area is
 * wider than the least zoom would show, so that bound is lowered to the fitted
 * zoom where needed: the whole graph can always be seen at once.
 */
export function fitAll(cy: Core) {
  const box = cy.elements().boundingBox()
  if (box.w > 0 && box.h > 0 && cy.width() > 0 && cy.height() > 0) {
    const zoom = Math.min((cy.width() - 2 * FIT_PADDING) / box.w, (cy.height() - 2 * FIT_PADDING) / box.h)
    cy.minZoom(Math.max(0.01, Math.min(canvasOptions.minZoom, zoom)))
  }
  cy.fit(undefined, FIT_PADDING)
}

/**
 * Runs `layout`. The stored layout needs no run: its nodes go back to the
 * positions their elements carry (after another layout moved them) and are fitted.
 */
function runLayout(cy: Core, layout: LayoutOptions, elements: ElementDefinition[] | null) {
  if (layout.name !== 'preset') {
    cy.layout(layout).run()
    return
  }
  if (elements) {
    cy.batch(() => {
      for (const e of elements) if (e.position) cy.getElementById(String(e.data.id)).position({ ...e.position })
    })
  }
  fitAll(cy)
}

// Cytoscape keeps the position object it is given and moves it with the node: it
// gets a copy, so the page's objects keep meaning "where the node belongs".
const detached = (elements: ElementDefinition[]) => elements.map((e) => (e.position ? { ...e, position: { ...e.position } } : e))

const sameData = (a: Record<string, unknown>, b: Record<string, unknown>) => {
  const keys = Object.keys(a)
  return keys.length === Object.keys(b).length && keys.every((k) => a[k] === b[k])
}

/**
 * Brings the canvas from `prev` to `next` in one batch. A kept element gets new
 * data and classes when they differ; a kept node moves only when its position
 * object changed (the page reuses one object per node to keep it where it is on
 * screen).
 */
function patch(cy: Core, prev: ElementDefinition[], next: ElementDefinition[]) {
  const before = new Map<string, ElementDefinition>()
  for (const e of prev) before.set(String(e.data.id), e)
  const added: ElementDefinition[] = []
  const nextIds = new Set<string>()
  cy.batch(() => {
    for (const e of next) {
      const id = String(e.data.id)
      nextIds.add(id)
      const old = before.get(id)
      if (!old) {
        added.push(e)
        continue
      }
      if (old === e) continue
      const ele = cy.getElementById(id)
      if (!sameData(old.data, e.data)) ele.data(e.data)
      if (old.classes !== e.classes) ele.classes(e.classes ?? '')
      if (e.position && old.position !== e.position) ele.position({ ...e.position })
    }
    const gone = cy.collection()
    for (const e of prev) if (!nextIds.has(String(e.data.id))) gone.merge(cy.getElementById(String(e.data.id)))
    if (gone.nonempty()) cy.remove(gone)
    if (added.length > 0) cy.add(detached(added))
  })
}

export function CytoscapeView({ elements, stylesheet, layout, handlers, onInstance }: Props) {
  const container = useRef<HTMLDivElement>(null)
  const cyRef = useRef<Core | null>(null)
  const shown = useRef({ elements, stylesheet, layout })
  const latest = useRef(handlers)
  useEffect(() => {
    latest.current = handlers
  })

  // The instance, made once with the first elements in place.
  useEffect(() => {
    const first = shown.current
    const cy = cytoscape({
      container: container.current ?? undefined,
      elements: detached(first.elements),
      style: first.stylesheet,
      layout: { name: 'preset', fit: false },
      ...canvasOptions,
    })
    cyRef.current = cy
    runLayout(cy, first.layout, null)

    const grabbed = new Map<string, Position>()
    const grab = (e: cytoscape.EventObject) => grabbed.set(e.target.id(), { ...e.target.position() })
    // "free" also follows a plain click; the grab position tells a drag from it.
    const free = (e: cytoscape.EventObject) => {
      const id: string = e.target.id()
      const from = grabbed.get(id) ?? null
      grabbed.delete(id)
      latest.current.onRelease(id, from, { ...e.target.position() })
    }
    const select = (e: cytoscape.EventObject) => latest.current.onSelectEdge(e.target.id())
    const unselect = () => latest.current.onSelectEdge(null)
    const tap = (e: cytoscape.EventObject) => {
      if (e.target === cy) latest.current.onSelectEdge(null)
    }
    cy.on('grab', 'node', grab)
    cy.on('free', 'node', free)
    cy.on('select', 'edge', select)
    cy.on('unselect', 'edge', unselect)
    cy.on('tap', tap)
    onInstance(cy)
    return () => {
      onInstance(null)
      cyRef.current = null
      cy.off('grab', 'node', grab)
      cy.off('free', 'node', free)
      cy.off('select', 'edge', select)
      cy.off('unselect', 'edge', unselect)
      cy.off('tap', tap)
      cy.destroy()
    }
  }, [onInstance])

  // Later changes: the stylesheet, then the elements, then a new layout.
  useEffect(() => {
    const cy = cyRef.current
    if (!cy) return
    const was = shown.current
    if (was.stylesheet !== stylesheet) cy.style(stylesheet)
    if (was.elements !== elements) patch(cy, was.elements, elements)
    if (was.layout !== layout) runLayout(cy, layout, elements)
    shown.current = { elements, stylesheet, layout }
  }, [elements, stylesheet, layout])

  return <div ref={container} style={{ width: '100%', height: '100%' }} />
}
