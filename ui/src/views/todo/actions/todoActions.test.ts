// Each todo action on its failure path: the core's refusal is shown once, nothing
// is announced, and the list is as it was before the action.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { answerConfirm, useConfirmStore } from '@/stores/confirmStore'
import { useTodoStore } from '@/stores/todoStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { todo } from '@/test/todos'
import { confirming } from '@/test/confirm'
import { mockCore, testTransport } from '@/test/mockCore'
import { captureToasts } from '@/test/toasts'
import { clearCompletedTodos } from './clearCompletedTodos'
import { removeTodo } from './removeTodo'
import { saveTodoEdit } from './saveTodoEdit'
import { toggleTodo } from './toggleTodo'
import { loadTodos } from './todoList'

const ROOT = '/w'
const T = testTransport
const LIST = [todo({}), todo({ id: 'b', title: '写周报', done: true, completedAt: '2026-12-02T08:00:00Z', order: 1 })]

beforeEach(() => {
  useWorkspaceStore.setState({ ...useWorkspaceStore.getInitialState(), root: ROOT })
  useTodoStore.setState({ ...useTodoStore.getInitialState(), todos: LIST })
})
afterEach(() => vi.restoreAllMocks())

describe('todo actions when the core refuses', () => {
  it.each([
    ['toggleTodo', 'toggle_todo', (say: (t: string) => void) => toggleTodo(T, ROOT, LIST[0], say), '更新待办失败：磁盘已满'],
    ['removeTodo', 'remove_todo', (say: (t: string) => void) => confirming(() => removeTodo(T, ROOT, LIST[0], say)), '删除待办失败：磁盘已满'],
    ['clearCompletedTodos', 'clear_completed_todos', (say: (t: string) => void) => confirming(() => clearCompletedTodos(T, ROOT, say)), '清空待办失败：磁盘已满'],
    [
      'saveTodoEdit',
      'update_todo',
      (say: (t: string) => void) => saveTodoEdit(T, ROOT, LIST[0], { title: '买水果', content: '', contentOpen: false }, say),
      '保存待办失败：磁盘已满',
    ],
    ['loadTodos', 'list_todos', () => loadTodos(T, ROOT), '加载待办失败：磁盘已满'],
  ])('%s shows one error toast, announces nothing and keeps the list', async (_name, command, run, text) => {
    const core = mockCore({ [command]: () => Promise.reject('磁盘已满') })
    const toasts = captureToasts()
    const announce = vi.fn()
    await run(announce)
    expect(toasts).toEqual([{ kind: 'error', text }])
    expect(core.names()).toEqual([command])
    expect(announce).not.toHaveBeenCalled()
    expect(useTodoStore.getState().todos).toEqual(LIST)
  })

  it('saveTodoEdit answers failed, and sends nothing for a blank or unchanged title', async () => {
    const core = mockCore({ update_todo: () => Promise.reject('磁盘已满') })
    captureToasts()
    const edit = (title: string) => saveTodoEdit(T, ROOT, LIST[0], { title, content: '', contentOpen: false }, () => {})
    expect(await edit('买水果')).toBe('failed')
    expect(await edit('  ')).toBe('refused')
    expect(await edit(' 买菜 ')).toBe('unchanged')
    expect(core.callsOf('update_todo')).toHaveLength(1)
  })

  it('a declined question sends nothing', async () => {
    const core = mockCore({})
    const running = removeTodo(T, ROOT, LIST[0], () => {})
    await vi.waitFor(() => expect(useConfirmStore.getState().question?.text).toBe('确定删除待办「买菜」？此操作不可撤销。'))
    answerConfirm(false)
    await running
    const clearing = clearCompletedTodos(T, ROOT, () => {})
    await vi.waitFor(() => expect(useConfirmStore.getState().question?.text).toBe('清空 1 条已完成待办？此操作不可撤销。'))
    answerConfirm(false)
    await clearing
    expect(core.calls).toEqual([])
  })
})
