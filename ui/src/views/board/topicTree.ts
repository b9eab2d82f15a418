// Topic names may hold "/" to place a topic under parent levels ("科研/相图"
// sits under "科研"). These build the tree, count it and filter it.

export type TreeTopic = { nodeId: string; name: string; records: unknown[] }

export type TreeNode<T extends TreeTopic = TreeTopic> = {
  name: string
  path: string
  topic: T | null
  children: TreeNode<T>[]
}

export function buildTree<T extends TreeTopic>(topics: T[]): TreeNode<T>[] {
  const roots: TreeNode<T>[] = []
  const byPath = new Map<string, TreeNode<T>>()
  for (const topic of topics) {
    const segments = topic.name.split('/').filter((s) => s !== '')
    if (segments.length === 0) continue
    let level = roots
    let path = ''
    let node: TreeNode<T> | undefined
    for (const segment of segments) {
      path = path ? `${path}/${segment}` : segment
      node = byPath.get(path)
      if (!node) {
        node = { name: segment, path, topic: null, children: [] }
        byPath.set(path, node)
        level.push(node)
      }
      level = node.children
    }
    node!.topic = topic
  }
  const sortLevel = (nodes: TreeNode<T>[]) => {
    // Array.prototype.sort is stable; plain < compares UTF-16 code units.
    nodes.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))
    nodes.forEach((n) => sortLevel(n.children))
  }
  sortLevel(roots)
  return roots
}

/** Records of the node's own topic plus those of its whole subtree. */
export function countNode(node: TreeNode): number {
  return (node.topic?.records.length ?? 0) + node.children.reduce((n, c) => n + countNode(c), 0)
}

export function filterTree<T extends TreeTopic>(nodes: TreeNode<T>[], query: string): TreeNode<T>[] {
  const q = query.toLowerCase()
  if (q === '') return nodes
  const keep = (list: TreeNode<T>[]): TreeNode<T>[] =>
    list.flatMap((n) => {
      const children = keep(n.children)
      return n.path.toLowerCase().includes(q) || children.length > 0 ? [{ ...n, children }] : []
    })
  return keep(nodes)
}
