import { act } from '@testing-library/react'
import { beforeEach, describe, expect, it } from 'vitest'
import { mockCore } from '@/test/mockCore'
import { useNavStore } from '@/stores/navStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { prefetchGraph, readGraph } from './graphPrefetch'
import './page'

beforeEach(() => {
  useWorkspaceStore.setState({ ...useWorkspaceStore.getInitialState(), root: '/w' })
})

describe('graph prefetch', () => {
  it('the first read of the same workspace at the same version takes the prefetched answer, once', async () => {
    let n = 0
    const core = mockCore({ get_graph: () => ({ n: ++n }) })
    prefetchGraph()
    expect(await readGraph('/w')).toEqual({ n: 1 })
    expect(await readGraph('/w')).toEqual({ n: 2 })
    expect(core.callsOf('get_graph')).toEqual([{ root: '/w' }, { root: '/w' }])
  })

  it('choosing the graph page asks for the graph at once, and the canvas takes that answer', async () => {
    useNavStore.setState({ activePage: 'record' })
    let n = 0
    const core = mockCore({ get_graph: () => ({ n: ++n }) })
    act(() => useNavStore.getState().setPage('graph'))
    expect(core.callsOf('get_graph')).toHaveLength(1)
    act(() => useNavStore.getState().setPage('graph'))
    expect(core.callsOf('get_graph')).toHaveLength(1)
    expect(await readGraph('/w')).toEqual({ n: 1 })
    expect(core.callsOf('get_graph')).toHaveLength(1)
  })

  it.each([
    ['another workspace', () => {}, '/other'],
    ['a newer data version', () => act(() => useWorkspaceStore.getState().bumpDataVersion()), '/w'],
  ])('%s reads again', async (_what, change, root) => {
    let n = 0
    mockCore({ get_graph: () => ({ n: ++n }) })
    prefetchGraph()
    change()
    expect(await readGraph(root)).toEqual({ n: 2 })
  })
})
