// The canvas itself: one cytoscape instance for as long as this component is
// mounted, its elements patched on each change, and the pointer handlers of the
// view attached to it and detached when it goes.
import { useEffect, useRef, useState } from 'react'
import cytoscape, { type Core, type ElementDefinition, type LayoutOptions, type StylesheetJson } from 'cytoscape'
import coseBilkent from 'cytoscape-cose-bilkent'
import CytoscapeComponent from 'react-cytoscapejs'
import { canvasOptions, type Position } from './graphModel'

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

// Patched only when an object changes identity: the element list, one element's
// data, classes or position. Kept nodes keep their place on screen because their
// position objects are reused.
const byIdentity = (a: unknown, b: unknown) => a !== b

export function CytoscapeView({ elements, stylesheet, layout, handlers, onInstance }: Props) {
  const [cy, setCy] = useState<Core | null>(null)
  const latest = useRef(handlers)
  useEffect(() => {
    latest.current = handlers
  })

  useEffect(() => {
    if (!cy) return
    onInstance(cy)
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
    return () => {
      onInstance(null)
      if (cy.destroyed()) return
      cy.off('grab', 'node', grab)
      cy.off('free', 'node', free)
      cy.off('select', 'edge', select)
      cy.off('unselect', 'edge', unselect)
      cy.off('tap', tap)
    }
  }, [cy, onInstance])

  return (
    <CytoscapeComponent
      elements={elements}
      stylesheet={stylesheet}
      layout={layout}
      diff={byIdentity}
      cy={(instance: Core) => {
        if (instance !== cy) setCy(instance)
      }}
      style={{ width: '100%', height: '100%' }}
      {...canvasOptions}
    />
  )
}
