import { render } from '@/test/render'
import { describe, expect, it } from 'vitest'
import { QuotedNames } from './QuotedNames'

describe('QuotedNames', () => {
  // Each case: the sentence, and the names that must each stand in a <bdi> of their own.
  it.each([
    ['确定删除待办「周报\u202e草稿」？此操作不可撤销。', ['周报\u202e草稿']],
    ['已重命名「甲」→「乙」', ['甲', '乙']],
    ['「」为空', ['']],
    ['没有引号的句子', []],
    ['只有开头「没有结尾', []],
  ])('%s', (text, names) => {
    const { container } = render(<QuotedNames text={text} />)
    expect(container.textContent).toBe(text)
    expect([...container.querySelectorAll('bdi')].map((b) => b.textContent)).toEqual(names)
  })
})
