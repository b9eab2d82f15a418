import { fireEvent, render, screen, waitFor, within } from '@/test/render'
import { describe, expect, it, vi } from 'vitest'
import type { BoardTopic } from '@/lib/commands'
import { TopicTree, TREE_FIRST_ROWS, TREE_ROWS_PER_FRAME } from './TopicTree'

const topic = (name: string, records = 1): BoardTopic => ({
  nodeId: `t_${name}`,
  name,
  records: Array.from({ length: records }, (_, i) => ({
    nodeId: `r${name}${i}`,
    filename: '',
    date: '',
    time: '',
    title: '',
    content: '',
    goal: '',
  })),
})

function renderTree(topics: BoardTopic[], pinned: string[] = []) {
  const props = {
    topics,
    selected: null,
    onSelect: vi.fn(),
    pinned,
    onTogglePin: vi.fn(),
    onRequestRename: vi.fn(),
    onRequestDelete: vi.fn(),
    onCreate: vi.fn(async () => {}),
    creating: false,
  }
  const view = render(<TopicTree {...props} />)
  return { ...props, rerender: (next: BoardTopic[]) => view.rerender(<TopicTree {...props} topics={next} />) }
}

const rows = () => [...document.querySelectorAll('[data-tree-row]')].map((r) => r.getAttribute('data-tree-row'))

describe('TopicTree', () => {
  it('a parent-only level is muted and not clickable, and counts its subtree', () => {
    const props = renderTree([topic('科研/相图', 2), topic('科研/综述', 3)])
    const parent = screen.getByTitle('科研')
    expect(parent).toBeDisabled()
    expect(parent).toHaveTextContent('科研5')
    fireEvent.click(screen.getByTitle('科研/相图'))
    expect(props.onSelect).toHaveBeenCalledWith('t_科研/相图')
  })

  it('a search shows matching children even under a collapsed parent; clearing restores the collapse', () => {
    renderTree([topic('科研/相图'), topic('科研/综述'), topic('Writing')])
    fireEvent.click(screen.getByRole('button', { name: '收起' }))
    expect(rows()).toEqual(['Writing', '科研'])
    const search = screen.getByPlaceholderText('搜索主题…')
    fireEvent.change(search, { target: { value: ' 相图 ' } })
    expect(rows()).toEqual(['科研', '科研/相图'])
    fireEvent.change(search, { target: { value: 'nothing' } })
    expect(screen.getByText('无匹配主题')).toBeInTheDocument()
    fireEvent.change(search, { target: { value: '' } })
    expect(rows()).toEqual(['Writing', '科研'])
  })

  it('lists pinned topics by record count, whatever the search, and asks for delete with the count', () => {
    const props = renderTree([topic('a', 1), topic('b', 4), topic('c', 2)], ['t_a', 't_b', 't_gone'])
    fireEvent.change(screen.getByPlaceholderText('搜索主题…'), { target: { value: 'c' } })
    const pinned = document.querySelector('[data-pinned]')!
    expect([...pinned.querySelectorAll('[title]')].map((e) => e.getAttribute('title'))).toEqual(['b', 'a'])
    fireEvent.click(screen.getByRole('button', { name: '删除「c」' }))
    expect(props.onRequestDelete).toHaveBeenCalledWith({ nodeId: 't_c', name: 'c', recordCount: 2 })
  })

  it.each([
    ['a click', (star: HTMLElement) => fireEvent.click(star)],
    // Enter on the focused star clicks it, and the key goes on to the row.
    ['Enter', (star: HTMLElement) => {
      star.focus()
      fireEvent.keyDown(star, { key: 'Enter' })
      fireEvent.click(star)
    }],
  ])('the pinned star unpins without selecting, by %s', (_, press) => {
    const props = renderTree([topic('科研/相图'), topic('AB 项目')], ['t_科研/相图'])
    const pinned = document.querySelector<HTMLElement>('[data-pinned]')!
    // One control there says 取消置顶: the star, not the row that holds it.
    const stars = within(pinned).getAllByRole('button', { name: /取消置顶/ })
    expect(stars).toHaveLength(1)
    press(stars[0])
    expect(props.onTogglePin).toHaveBeenCalledWith('t_科研/相图')
    expect(props.onSelect).not.toHaveBeenCalled()
    fireEvent.click(within(pinned).getByTitle('科研/相图'))
    expect(props.onSelect).toHaveBeenCalledWith('t_科研/相图')
  })

  it('a long tree shows its first screenful at once and the rest a frame later; new data then draws it whole', async () => {
    const names = Array.from({ length: TREE_FIRST_ROWS + 2 * TREE_ROWS_PER_FRAME + 5 }, (_, i) => `主题${String(i).padStart(3, '0')}`)
    const { rerender } = renderTree(names.map((n) => topic(n)))
    expect(rows()).toHaveLength(TREE_FIRST_ROWS)
    await waitFor(() => expect(rows()).toHaveLength(names.length))
    rerender([...names, '新来的'].map((n) => topic(n)))
    expect(rows()).toHaveLength(names.length + 1)
  })
})
