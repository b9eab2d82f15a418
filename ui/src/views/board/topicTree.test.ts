import { describe, expect, it } from 'vitest'
import { buildTree, countNode, filterTree, type TreeNode } from './topicTree'

const topic = (name: string, records = 0, nodeId = `t_${name}`) => ({ nodeId, name, records: Array(records).fill(0) })

const shape = (nodes: TreeNode[]): unknown =>
  nodes.map((n) => [n.path, n.topic?.nodeId ?? null, countNode(n), shape(n.children)])

describe('buildTree', () => {
  it.each([
    [
      'children without their parent topic make a parent-only level with the summed count',
      [topic('科研/相图', 2), topic('科研/综述', 3)],
      [['科研', null, 5, [['科研/相图', 't_科研/相图', 2, []], ['科研/综述', 't_科研/综述', 3, []]]]],
    ],
    [
      'a parent topic counts its own records and its children',
      [topic('科研', 1), topic('科研/相图', 2)],
      [['科研', 't_科研', 3, [['科研/相图', 't_科研/相图', 2, []]]]],
    ],
    [
      'doubled, leading and trailing slashes drop out; a name of only "/" has no row',
      [topic('/a//b/', 1), topic('/')],
      [['a', null, 1, [['a/b', 't_/a//b/', 1, []]]]],
    ],
    [
      'the later topic of one path wins',
      [topic('a', 1, 'first'), topic('a/', 2, 'second')],
      [['a', 'second', 2, []]],
    ],
    [
      'levels sort by code units, equal names keep their order',
      [topic('b'), topic('B'), topic('a')],
      [['B', 't_B', 0, []], ['a', 't_a', 0, []], ['b', 't_b', 0, []]],
    ],
  ])('%s', (_name, topics, expected) => {
    expect(shape(buildTree(topics))).toEqual(expected)
  })
})

describe('filterTree', () => {
  const tree = buildTree([topic('科研/相图', 1), topic('科研/综述', 1), topic('Writing')])

  it.each([
    ['', ['Writing', '科研', '科研/相图', '科研/综述']],
    ['相图', ['科研', '科研/相图']],
    ['科研', ['科研', '科研/相图', '科研/综述']],
    ['WRIT', ['Writing']],
    ['none', []],
  ])('query %j', (query, paths) => {
    const flat = (nodes: TreeNode[]): string[] => nodes.flatMap((n) => [n.path, ...flat(n.children)])
    expect(flat(filterTree(tree, query))).toEqual(paths)
  })
})
