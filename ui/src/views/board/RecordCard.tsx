// A record on the topic board: the drag handle, its other topics, the batch
// checkbox, the card menu and a tooltip with the excerpt.
import { Fragment, forwardRef, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react'
import { EllipsisVertical, FileText, GripVertical, Plus, X } from 'lucide-react'
import { SpriteIcon } from '@/components/ui/icon-sprite'
import {
  DropdownMenu,
  DropdownMenuCheckboxItem,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from '@/components/ui/dropdown-menu'
import { Input } from '@/components/ui/input'
import { Tooltip, TooltipContent, TooltipTrigger } from '@/components/ui/tooltip'
import { cn } from '@/lib/cn'
import { charLimited } from '@/lib/charLimit'
import type { BoardRecord, BoardTopic } from '@/lib/types'

export const untitled = (title: string) => title || '(无标题)'

/** The icons every card draws, for the board's sprite (`IconSprite`), which the cards reference. */
export const CARD_ICONS = { 'board-card-grip': GripVertical, 'board-card-menu': EllipsisVertical, 'board-card-remove': X }

export type RecordCardProps = {
  record: BoardRecord
  /** Topics holding the record other than the one shown (topic column only). */
  alsoIn: BoardTopic[]
  /** Every topic holding the record, for the tooltip and the menu's ticks. */
  memberOf: BoardTopic[]
  showAlsoIn: boolean
  topics: BoardTopic[]
  batch: boolean
  selected: boolean
  focused: boolean
  anyFocused: boolean
  onPointerDown: (e: ReactPointerEvent) => void
  onClick: () => void
  onFocus: () => void
  onToggleSelect: () => void
  onLink: (topicId: string) => void
  onUnlink: (topicId: string) => void
  onCreateTopic: (name: string) => void
  onOpen: () => void
}

export const RecordCard = forwardRef<HTMLDivElement, RecordCardProps>(function RecordCard(p, ref) {
  const { record } = p
  const title = untitled(record.title)
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <div
          ref={ref}
          data-card={record.nodeId}
          tabIndex={p.focused || !p.anyFocused ? 0 : -1}
          onPointerDown={p.onPointerDown}
          onClick={p.onClick}
          onFocus={p.onFocus}
          className={cn(
            'group relative flex cursor-grab touch-none flex-col gap-1 rounded-md border bg-background p-2 text-sm outline-none select-none hover:border-accent/60 focus-visible:ring-2 focus-visible:ring-ring/60',
            p.selected && 'border-accent ring-1 ring-accent',
          )}
        >
          {p.batch && (
            <input
              type="checkbox"
              data-no-drag
              aria-label="选择此记录"
              className="absolute top-1.5 left-1.5"
              checked={p.selected}
              onChange={p.onToggleSelect}
              onClick={(e) => e.stopPropagation()}
            />
          )}
          <div className={cn('flex items-start gap-1', p.batch && 'pl-5')}>
            <SpriteIcon id="board-card-grip" className="mt-0.5 size-3.5 shrink-0 text-muted-foreground" />
            <span dir="auto" className="min-w-0 flex-1 truncate font-medium">{title}</span>
            <CardMenu {...p} />
          </div>
          <div className="pl-[18px] text-xs text-muted-foreground">
            {record.date} {record.time}
          </div>
          {p.showAlsoIn && p.alsoIn.length > 0 && (
            <div className="flex flex-wrap gap-1 pl-[18px]">
              {p.alsoIn.map((t) => (
                <span key={t.nodeId} className="inline-flex items-center gap-0.5 rounded bg-muted px-1 text-[11px] text-muted-foreground">
                  也在：<bdi>{t.name}</bdi>
                  <button
                    type="button"
                    data-no-drag
                    aria-label={`从「${t.name}」移除`}
                    className="hover:text-destructive"
                    onClick={(e) => {
                      e.stopPropagation()
                      p.onUnlink(t.nodeId)
                    }}
                  >
                    <SpriteIcon id="board-card-remove" className="size-3" />
                  </button>
                </span>
              ))}
            </div>
          )}
        </div>
      </TooltipTrigger>
      <TooltipContent side="top" className="max-w-72">
        <div dir="auto" className="font-medium">
          {title}
        </div>
        <div>
          {record.date} {record.time}
        </div>
        {record.content && <div className="mt-1 opacity-80">{record.content}</div>}
        {record.goal && <div className="mt-1">主线：<bdi>{record.goal}</bdi></div>}
        {p.alsoIn.length > 0 && <div className="mt-1">也在：{p.alsoIn.map((t, i) => <Fragment key={t.nodeId}>{i > 0 && '、'}<bdi>{t.name}</bdi></Fragment>)}</div>}
      </TooltipContent>
    </Tooltip>
  )
})

function CardMenu(p: RecordCardProps) {
  const [query, setQuery] = useState('')
  const [naming, setNaming] = useState(false)
  const [newName, setNewName] = useState('')
  const [open, setOpen] = useState(false)
  // Typing in the menu's fields must not reach the board's keys or the menu's type-ahead.
  const keepKeys = (e: React.KeyboardEvent) => e.stopPropagation()
  // Leaving the new-topic field keeps the typed name for the next 新建主题… and puts
  // the focus back on that item.
  const refocus = useRef(false)
  const leaveNaming = () => {
    refocus.current = true
    setNaming(false)
  }
  const newTopicItem = (el: HTMLDivElement | null) => {
    if (!el || !refocus.current) return
    refocus.current = false
    el.focus()
  }

  return (
    // Not modal: a modal menu hides the page from assistive technology while the
    // page's controls stay focusable.
    <DropdownMenu
      modal={false}
      open={open}
      onOpenChange={(o) => {
        setOpen(o)
        if (!o) {
          setQuery('')
          setNaming(false)
          setNewName('')
        }
      }}
    >
      <DropdownMenuTrigger asChild>
        <button
          type="button"
          data-no-drag
          data-card-menu-trigger
          aria-label="移动到主题"
          // Laid over the title's end, so that while hidden it takes none of the title's room.
          className="absolute top-1.5 right-1.5 rounded bg-background p-0.5 text-muted-foreground opacity-0 group-focus-within:opacity-100 group-hover:opacity-100 hover:bg-muted focus:opacity-100 data-[state=open]:opacity-100"
          onClick={(e) => {
            e.stopPropagation()
            // The board's Enter key clicks the trigger from script (detail 0); the
            // menu opens on pointer or key presses otherwise.
            if (e.detail === 0) setOpen(true)
          }}
        >
          <SpriteIcon id="board-card-menu" className="size-3.5" />
        </button>
      </DropdownMenuTrigger>
      <DropdownMenuContent
        align="start"
        sideOffset={4}
        className="w-56"
        data-no-drag
        // A menu holds only items: with its search field this is a small dialog
        // around the menu of topics and actions below.
        role="dialog"
        aria-orientation={undefined}
        aria-label="移动到主题"
        onClick={(e) => e.stopPropagation()}
        onEscapeKeyDown={(e) => {
          // Escape in the new-topic field leaves the field only; the menu stays.
          if (!naming) return
          e.preventDefault()
          leaveNaming()
        }}
      >
        <div className="p-1">
          <Input
            autoFocus
            className="h-7 text-xs"
            placeholder="搜索主题…"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            onKeyDown={keepKeys}
          />
        </div>
        <div role="menu" aria-label="主题">
          <div className="max-h-56 overflow-y-auto">
            <TopicItems query={query} topics={p.topics} memberOf={p.memberOf} onLink={p.onLink} onUnlink={p.onUnlink} />
          </div>
          <DropdownMenuSeparator />
          {naming ? (
            <div className="p-1">
              <Input
                autoFocus
                className="h-7 text-xs"
                placeholder="主题名（≤30 字）"
                value={newName}
                {...charLimited(30, setNewName)}
                onKeyDown={(e) => {
                  e.stopPropagation()
                  if (e.key === 'Enter') {
                    e.preventDefault()
                    const name = newName.trim()
                    if (name) {
                      p.onCreateTopic(name)
                      setOpen(false)
                    }
                  } else if (e.key === 'Escape') {
                    e.preventDefault()
                    leaveNaming()
                  }
                }}
              />
            </div>
          ) : (
            <DropdownMenuItem
              ref={newTopicItem}
              onSelect={(e) => {
                e.preventDefault()
                setNaming(true)
              }}
            >
              <Plus />
              新建主题…
            </DropdownMenuItem>
          )}
          <DropdownMenuSeparator />
          <DropdownMenuItem onSelect={p.onOpen}>
            <FileText />
            打开此记录
          </DropdownMenuItem>
        </div>
        <div dir="auto" className="truncate px-2 pb-1 text-[11px] text-muted-foreground">{p.record.title || p.record.date}</div>
      </DropdownMenuContent>
    </DropdownMenu>
  )
}

/**
 * The menu's topics matching the search, each ticked when it holds the record. A
 * component of its own: the list is built only while the menu is open, not with
 * every card of the board.
 */
function TopicItems({
  query,
  topics,
  memberOf,
  onLink,
  onUnlink,
}: Pick<RecordCardProps, 'topics' | 'memberOf' | 'onLink' | 'onUnlink'> & { query: string }) {
  const q = query.toLowerCase()
  const shown = topics.filter((t) => t.name.toLowerCase().includes(q))
  const member = new Set(memberOf.map((t) => t.nodeId))
  if (shown.length === 0) {
    return <div className="px-2 py-1.5 text-xs text-muted-foreground">{query ? '无匹配主题' : '暂无主题'}</div>
  }
  return shown.map((t) => (
    <DropdownMenuCheckboxItem
      key={t.nodeId}
      checked={member.has(t.nodeId)}
      onSelect={(e) => e.preventDefault()}
      onCheckedChange={(checked) => (checked ? onLink(t.nodeId) : onUnlink(t.nodeId))}
    >
      <span dir="auto" className="min-w-0 flex-1 truncate">{t.name}</span>
      <span className="text-xs text-muted-foreground">{t.records.length}</span>
    </DropdownMenuCheckboxItem>
  ))
}
