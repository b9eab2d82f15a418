import { act, fireEvent, render, screen, waitFor } from '@/test/render'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { Toaster } from '@/components/ui/toaster'
import type { Todo } from '@/lib/commands'
import { windowOf, type Monitor } from '@/lib/window'
import { useNavStore } from '@/stores/navStore'
import { useTodoStore } from '@/stores/todoStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { answerDialog, ConfirmHost } from '@/test/confirm'
import { mockCore, testTransport } from '@/test/mockCore'
import FocusMode from './FocusMode'
import { dockGeometry, focusSize, steppedHeight } from './geometry'
import { createFocusWindow, dockWindow, type WindowApi } from './windowFit'
import { captureToasts, findToastText } from '@/test/toasts'

const monitor = (width: number, height: number, scaleFactor: number, x = 0, y = 0): Monitor => ({
  name: 'm',
  scaleFactor,
  position: { x, y },
  size: { width, height },
})

describe('geometry', () => {
  it.each([
    ['a large monitor keeps the panel size', monitor(1920, 1080, 1), { width: 375, height: 667 }],
    ['1366 × 768 at 1.5 is about 910 × 512 logical', monitor(1366, 768, 1.5), { width: 375, height: 416 }],
    ['a tiny monitor never goes below 1', monitor(10, 50, 1), { width: 1, height: 1 }],
    ['no monitor', null, { width: 375, height: 667 }],
  ])('%s', (_n, m, size) => expect(focusSize(m)).toEqual(size))

  it('docks to either side of the monitor, 32 below its top', () => {
    expect(dockGeometry(monitor(1920, 1080, 1), 375, 'right')).toEqual({ width: 375, height: 984, x: 1545, y: 32 })
    expect(dockGeometry(monitor(1920, 1080, 1, 1920, 0), 375, 'left')).toEqual({ width: 375, height: 984, x: 1920, y: 32 })
    expect(dockGeometry(monitor(3840, 2160, 2), 300, 'left')).toEqual({ width: 200, height: 984, x: 0, y: 32 })
  })

  it.each([
    [100, 160],
    [160, 160],
    [161, 240],
    [400, 400],
    [2000, 480],
  ])('title area of scroll height %i is %i high', (scroll, h) => expect(steppedHeight(scroll, 160, 80, 480)).toBe(h))
})

/** A window that records what was done to it. */
function fakeWindow(state: { maximized: boolean }, over: Partial<WindowApi> = {}) {
  const log: string[] = []
  const win: WindowApi = {
    isMaximized: async () => state.maximized,
    maximize: async () => {
      log.push('maximize')
      state.maximized = true
      return null
    },
    unmaximize: async () => {
      log.push('unmaximize')
      state.maximized = false
      return null
    },
    innerSize: async () => ({ width: 2800, height: 1800 }),
    outerPosition: async () => ({ x: 40, y: 30 }),
    onResized: async () => () => {},
    setSize: async (w, h, unit) => {
      log.push(`size ${w}x${h} ${unit}`)
      return null
    },
    setPosition: async (x, y, unit) => {
      log.push(`position ${x},${y} ${unit}`)
      return null
    },
    center: async () => {
      log.push('center')
      return null
    },
    currentMonitor: async () => monitor(2880, 1800, 2),
    ...over,
  }
  return { win, log }
}

describe('entering and leaving focus mode', () => {
  it('a window maximized before gets its normal frame back, then is maximized again', async () => {
    // Size reads answer the last configure event: the unmaximized frame shows only
    // once the window manager has answered, with a resize notification.
    const state = { maximized: true }
    let frame = { size: { width: 2880, height: 1800 }, position: { x: 0, y: 0 } }
    const handlers = new Set<() => void>()
    const { win, log } = fakeWindow(state, {
      innerSize: async () => frame.size,
      outerPosition: async () => frame.position,
      onResized: async (h) => {
        handlers.add(h)
        return () => handlers.delete(h)
      },
    })
    const unmaximize = win.unmaximize
    win.unmaximize = async () => {
      await unmaximize()
      setTimeout(() => {
        frame = { size: { width: 2800, height: 1836 }, position: { x: 200, y: 200 } }
        handlers.forEach((h) => h())
      }, 50)
      return null
    }
    const fw = createFocusWindow(win)
    await fw.enter()
    expect(handlers.size).toBe(0)
    await fw.leave()
    expect(log).toEqual([
      'unmaximize',
      'size 375x667 logical',
      'center',
      'size 2800x1836 physical',
      'position 200,200 physical',
      'maximize',
    ])
  })

  it('a window the user maximized during focus mode gets its saved size and position back', async () => {
    const state = { maximized: false }
    const { win, log } = fakeWindow(state)
    const fw = createFocusWindow(win)
    await fw.enter()
    state.maximized = true
    await fw.leave()
    expect(log.slice(2)).toEqual(['unmaximize', 'size 2800x1800 physical', 'position 40,30 physical'])
  })

  it('a failed restore falls back to 1400 × 918 in the centre', async () => {
    const { win, log } = fakeWindow({ maximized: false })
    const fw = createFocusWindow(win)
    await fw.enter()
    win.setPosition = () => Promise.reject('no')
    await fw.leave()
    expect(log.slice(-2)).toEqual(['size 1400x918 logical', 'center'])
  })

  it('a leave that starts during an enter cancels the rest of the enter', async () => {
    let release!: () => void
    const gate = new Promise<void>((r) => (release = r))
    const { win, log } = fakeWindow(
      { maximized: false },
      { currentMonitor: () => gate.then(() => monitor(1920, 1080, 1)) },
    )
    const fw = createFocusWindow(win)
    const entering = fw.enter()
    await new Promise((r) => setTimeout(r, 0))
    const leaving = fw.leave()
    release()
    await Promise.all([entering, leaving])
    expect(log).toEqual(['size 2800x1800 physical', 'position 40,30 physical'])
  })

  it('without a monitor the panel opens at full size and says so', async () => {
    mockCore({})
    render(<Toaster />)
    const { win, log } = fakeWindow({ maximized: false }, { currentMonitor: async () => null })
    await act(() => createFocusWindow(win).enter())
    expect(log).toEqual(['size 375x667 logical', 'center'])
    expect(await screen.findByText('未能读取显示器信息，窗口可能超出屏幕')).toBeInTheDocument()
  })

  afterEach(() => vi.restoreAllMocks())

  it('a window that refuses its new size is left as it is, and the page says it still works', async () => {
    const toasts = captureToasts()
    const { win } = fakeWindow({ maximized: false }, { setSize: () => Promise.reject(new Error('refused')) })
    await createFocusWindow(win).enter()
    expect(toasts).toEqual([{ kind: 'error', text: '窗口缩放失败，界面仍可使用' }])
  })

  const refuse = () => Promise.reject(new Error('refused'))
  it.each<[string, Partial<WindowApi>, string[], string | null]>([
    ['docks to the right of the monitor', {}, ['size 375x984 logical', 'position 1545,32 logical'], null],
    ['without a monitor', { currentMonitor: async () => null }, [], '未能读取显示器信息，停靠失败'],
    ['when the monitor cannot be read', { currentMonitor: refuse }, [], '未能读取显示器信息，停靠失败'],
    ['when the window refuses its size', { setSize: refuse }, [], '停靠失败，请重试'],
  ])('docking: %s', async (_, over, moves, error) => {
    const toasts = captureToasts()
    const { win, log } = fakeWindow(
      { maximized: false },
      { innerSize: async () => ({ width: 375, height: 667 }), currentMonitor: async () => monitor(1920, 1080, 1), ...over },
    )
    await dockWindow('right', win)
    expect(log).toEqual(moves)
    expect(toasts).toEqual(error ? [{ kind: 'error', text: error }] : [])
  })
})

const todo = (over: Partial<Todo>): Todo => ({ id: 'a', title: '买菜', done: false, order: 0, content: null, ...over })

describe('FocusMode', () => {
  beforeEach(() => {
    useWorkspaceStore.setState({ ...useWorkspaceStore.getInitialState(), root: '/w' })
    useNavStore.setState(useNavStore.getInitialState())
    useTodoStore.setState({ todos: [todo({})] })
  })

  it('a removed todo opens create mode and says so', async () => {
    mockCore({})
    useNavStore.getState().enterFocusMode('gone')
    render(<FocusMode focusWindow={createFocusWindow(windowOf(testTransport))} />)
    expect(await screen.findByLabelText('新建待办标题')).toBeInTheDocument()
    expect(screen.getByRole('status')).toHaveTextContent('目标待办不存在，已切换为新建')
  })

  it('edits a todo: Escape puts back the stored text, save-and-leave updates and leaves', async () => {
    const core = mockCore({ update_todo: (a) => [todo({ ...(a.patch as object) })] })
    useNavStore.getState().enterFocusMode('a')
    render(<FocusMode focusWindow={createFocusWindow(windowOf(testTransport))} />)
    const title = await screen.findByLabelText('编辑待办标题')
    // The title sits in its own <bdi>, so the line is matched whole.
    expect(screen.getByText((_, el) => el?.tagName === 'DIV' && el.textContent === '正在编辑：买菜')).toBeInTheDocument()
    fireEvent.change(title, { target: { value: '买水果' } })
    fireEvent.keyDown(title, { key: 'Escape' })
    expect(title).toHaveValue('买菜')
    expect(screen.getByRole('status')).toHaveTextContent('已还原修改')
    fireEvent.change(title, { target: { value: '买水果' } })
    fireEvent.click(screen.getByRole('button', { name: '保存并退出' }))
    await waitFor(() => expect(useNavStore.getState().focusModeOpen).toBe(false))
    expect(core.callsOf('update_todo')).toEqual([{ root: '/w', id: 'a', patch: { title: '买水果' } }])
  })

  it('saving a todo another window removed says it no longer exists and keeps the text for a new one', async () => {
    // The core answers the unchanged list for an unknown id.
    const core = mockCore({ update_todo: () => [] })
    useNavStore.getState().enterFocusMode('a')
    render(
      <>
        <FocusMode focusWindow={createFocusWindow(windowOf(testTransport))} />
        <Toaster />
      </>,
    )
    const title = await screen.findByLabelText('编辑待办标题')
    fireEvent.change(title, { target: { value: '买水果' } })
    fireEvent.click(screen.getByRole('button', { name: '保存并退出' }))
    expect(await findToastText('待办「买菜」已不存在（可能已在别处删除），未保存')).toBeInTheDocument()
    expect(core.callsOf('update_todo')).toHaveLength(1)
    expect(useNavStore.getState().focusModeOpen).toBe(true)
    expect(screen.getByRole('status')).not.toHaveTextContent('已保存')
    expect(await screen.findByLabelText('新建待办标题')).toHaveValue('买水果')
  })

  it('a failed add keeps the text, says why and puts the focus back in the title', async () => {
    mockCore({ add_todo: () => Promise.reject('磁盘已满') })
    useNavStore.getState().enterFocusMode()
    render(
      <>
        <FocusMode focusWindow={createFocusWindow(windowOf(testTransport))} />
        <Toaster />
      </>,
    )
    const title = await screen.findByLabelText('新建待办标题')
    fireEvent.change(title, { target: { value: '写周报' } })
    const add = screen.getByRole('button', { name: '添加待办' })
    add.focus()
    fireEvent.click(add)
    expect(await screen.findByText('添加待办失败: 磁盘已满')).toBeInTheDocument()
    expect(title).toHaveValue('写周报')
    await waitFor(() => expect(title).toHaveFocus())
  })

  it('leaving with unsaved text asks first; refusing keeps everything', async () => {
    mockCore({})
    const confirm = vi.spyOn(window, 'confirm')
    useNavStore.getState().enterFocusMode()
    render(
      <>
        <FocusMode focusWindow={createFocusWindow(windowOf(testTransport))} />
        <ConfirmHost />
      </>,
    )
    const title = await screen.findByLabelText('新建待办标题')
    fireEvent.change(title, { target: { value: '草稿' } })
    fireEvent.click(screen.getByRole('button', { name: '退出专注模式' }))
    await answerDialog('有未保存的内容，确定退出专注模式？', '取消')
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull())
    expect(useNavStore.getState().focusModeOpen).toBe(true)
    expect(title).toHaveValue('草稿')
    expect(confirm).not.toHaveBeenCalled()
  })
})
