// The topic board's left column: tree search, pinned topics, the topic tree and
// the new-topic form.
import { useMemo, useState } from 'react'
import { ChevronDown, ChevronRight, EllipsisVertical, Search, Star, Trash2 } from 'lucide-react'
import { IconSprite, SpriteIcon } from '@/components/ui/icon-sprite'
import { Input } from '@/components/ui/input'
import { cn } from '@/lib/cn'
import type { BoardTopic } from '@/lib/types'
import { toggledIn } from '@/lib/selection'
import { NewNameForm } from '@/components/board/NewNameForm'
import { buildTree, countNode, filterTree, type TreeNode } from './topicTree'
import { useRevealedCount } from './useRevealedCount'

export type DeleteRequest = { nodeId: string; name: string; recordCount: number }

export type TopicTreeProps = {
  topics: BoardTopic[]
  selected: string | null
  onSelect: (nodeId: string) => void
  pinned: string[]
  onTogglePin: (nodeId: string) => void
  onRequestRename: (nodeId: string) => void
  onRequestDelete: (req: DeleteRequest) => void
  onCreate: (name: string) => Promise<void>
  creating: boolean
}

const iconButton = 'rounded p-0.5 text-muted-foreground hover:bg-muted hover:text-foreground focus-visible:ring-2 focus-visible:ring-ring/60 focus-visible:outline-none'
// A row's star, rename and delete show while the pointer is over the row or the focus
// is in it; hidden they stay in the Tab order (only see-through), so Tab and Shift+Tab
// reach them from the row's name.
const rowAction = 'opacity-0 group-hover:opacity-100 group-focus-within:opacity-100'

/**
 * A tree's rows drawn with the board's first cards (a screenful of rows about 28 px
 * tall), and those drawn in each frame after: a row holds five controls, so a long
 * tree is built in small steps, none of which holds the next frame back for long.
 */
export const TREE_FIRST_ROWS = 36
export const TREE_ROWS_PER_FRAME = 60

/** The rows' icons, drawn once in the tree's sprite (a tree of hundreds of topics draws four a row). */
const ICONS = {
  'topic-tree-expand': ChevronRight,
  'topic-tree-collapse': ChevronDown,
  'topic-tree-pin': Star,
  'topic-tree-rename': EllipsisVertical,
  'topic-tree-delete': Trash2,
}

export function TopicTree(props: TopicTreeProps) {
  const { topics, selected, onSelect, pinned, onTogglePin } = props
  const [search, setSearch] = useState('')
  const [collapsed, setCollapsed] = useState<Set<string>>(new Set())
  const query = search.trim()

  const tree = useMemo(() => buildTree(topics), [topics])
  const shown = useMemo(() => filterTree(tree, query), [tree, query])
  // A long tree is drawn in steps when the board first shows, so its first cards
  // wait for no more than a screenful of it; later changes draw it whole.
  const revealed = useRevealedCount(shown.length, null, TREE_FIRST_ROWS, TREE_ROWS_PER_FRAME)
  const pinnedTopics = useMemo(
    () =>
      topics
        .filter((t) => pinned.includes(t.nodeId))
        .map((t, i) => [t, i] as const)
        .sort(([a, i], [b, j]) => b.records.length - a.records.length || i - j)
        .map(([t]) => t),
    [topics, pinned],
  )

  const flip = (path: string) => setCollapsed((c) => toggledIn(c, path))

  const row = (node: TreeNode<BoardTopic>, depth: number) => {
    const isCollapsed = query === '' && collapsed.has(node.path)
    const topic = node.topic
    const isPinned = topic !== null && pinned.includes(topic.nodeId)
    return (
      <div key={node.path}>
        <div
          data-tree-row={node.path}
          data-focus-row=""
          className={cn(
            'group flex items-center gap-0.5 rounded-md pr-1 text-sm',
            topic && topic.nodeId === selected ? 'bg-accent/15' : 'hover:bg-muted',
          )}
          style={{ paddingLeft: depth * 12 + 4 }}
        >
          {node.children.length > 0 ? (
            <button
              type="button"
              data-no-drag
              aria-label={isCollapsed ? '展开' : '收起'}
              className={iconButton}
              onClick={() => flip(node.path)}
            >
              <SpriteIcon id={isCollapsed ? 'topic-tree-expand' : 'topic-tree-collapse'} className="size-3.5" />
            </button>
          ) : (
            <span className="inline-block size-[18px] shrink-0" />
          )}
          <button
            type="button"
            disabled={!topic}
            title={node.path}
            onClick={() => topic && onSelect(topic.nodeId)}
            className={cn(
              'flex min-w-0 flex-1 items-center gap-1.5 py-1 text-left',
              !topic && 'font-medium text-muted-foreground',
            )}
          >
            <span dir="auto" className="min-w-0 flex-1 truncate">{node.name}</span>
            <span className="text-xs text-muted-foreground">{countNode(node)}</span>
          </button>
          {topic && (
            <>
              <button
                type="button"
                data-no-drag
                aria-label={isPinned ? '取消置顶' : '置顶'}
                className={cn(iconButton, isPinned ? 'text-amber-500' : rowAction)}
                onClick={() => onTogglePin(topic.nodeId)}
              >
                {/* A filled star is drawn whole: the sprite's drawing keeps its own fill. */}
                {isPinned ? <Star className="size-3.5 fill-current" /> : <SpriteIcon id="topic-tree-pin" className="size-3.5" />}
              </button>
              <button
                type="button"
                aria-label={`重命名「${topic.name}」`}
                title="重命名"
                className={cn(iconButton, rowAction)}
                onClick={() => {
                  onSelect(topic.nodeId)
                  props.onRequestRename(topic.nodeId)
                }}
              >
                <SpriteIcon id="topic-tree-rename" className="size-3.5" />
              </button>
              <button
                type="button"
                aria-label={`删除「${topic.name}」`}
                title="删除"
                className={cn(iconButton, rowAction, 'hover:text-destructive')}
                onClick={() => props.onRequestDelete({ nodeId: topic.nodeId, name: topic.name, recordCount: topic.records.length })}
              >
                <SpriteIcon id="topic-tree-delete" className="size-3.5" />
              </button>
            </>
          )}
        </div>
        {!isCollapsed && node.children.map((c) => row(c, depth + 1))}
      </div>
    )
  }

  return (
    <div className="flex h-full min-h-0 flex-col" data-topic-tree>
      <IconSprite icons={ICONS} />
      <div className="relative p-1.5">
        <Search className="pointer-events-none absolute top-1/2 left-3.5 size-3.5 -translate-y-1/2 text-muted-foreground" />
        <Input className="h-7 pl-7 text-xs" placeholder="搜索主题…" value={search} onChange={(e) => setSearch(e.target.value)} />
      </div>
      <div data-zone-scroll data-focus-rows="" className="min-h-0 flex-1 overflow-y-auto px-1">
        {topics.length === 0 ? (
          <p className="px-2 py-1 text-xs text-muted-foreground">暂无主题</p>
        ) : shown.length === 0 ? (
          <p className="px-2 py-1 text-xs text-muted-foreground">无匹配主题</p>
        ) : (
          <>
            {pinnedTopics.length > 0 && (
              <div className="mb-1 border-b pb-1" data-pinned data-focus-rows="">
                <div className="px-2 py-1 text-xs font-semibold text-muted-foreground">置顶</div>
                {pinnedTopics.map((t) => (
                  // The star and the name are two controls side by side, as in the tree:
                  // nothing done to the star reaches the name.
                  <div
                    key={t.nodeId}
                    data-focus-row=""
                    className={cn(
                      'flex items-center gap-1.5 rounded-md px-1 text-sm',
                      t.nodeId === selected ? 'bg-accent/15' : 'hover:bg-muted',
                    )}
                  >
                    <button
                      type="button"
                      data-no-drag
                      aria-label="取消置顶"
                      className={cn(iconButton, 'text-amber-500')}
                      onClick={() => onTogglePin(t.nodeId)}
                    >
                      <Star className="size-3.5 fill-current" />
                    </button>
                    <button
                      type="button"
                      title={t.name}
                      onClick={() => onSelect(t.nodeId)}
                      className="flex min-w-0 flex-1 items-center gap-1.5 py-1 text-left"
                    >
                      <span dir="auto" className="min-w-0 flex-1 truncate">
                        {t.name}
                      </span>
                      <span className="text-xs text-muted-foreground">{t.records.length}</span>
                    </button>
                  </div>
                ))}
              </div>
            )}
            {shown.slice(0, revealed).map((n) => row(n, 0))}
          </>
        )}
      </div>
      <div className="border-t p-1.5">
        <NewNameForm
          label="新主题"
          placeholder="主题名（可用 / 分级，如 科研/相图）"
          creating={props.creating}
          onCreate={props.onCreate}
        />
      </div>
    </div>
  )
}
