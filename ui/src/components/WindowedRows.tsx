// The markup of a windowed list or grid (lib/useWindowedList): a positioned box as
// tall as the whole list, and each drawn row placed at its offset inside it,
// measured and known by its key. A row that goes with the focus in it hands the
// focus to the row now in its place (lib/focusRule).
import type { HTMLAttributes, ReactNode } from 'react'
import { cn } from '@/lib/cn'
import type { WindowedGrid, WindowedList } from '@/lib/useWindowedList'

type DataAttributes = { [data: `data-${string}`]: string | boolean | undefined }

export type WindowedRowsProps = {
  list: WindowedList
  /** A list of `li` rows (`ul`), or of `div` rows. */
  as?: 'div' | 'ul'
  className?: string
  /** Attributes of the row at an index, besides its place. */
  rowProps?: (index: number) => HTMLAttributes<HTMLElement> & DataAttributes
  /** The content of the row at an index. */
  children: (index: number) => ReactNode
} & DataAttributes

export function WindowedRows({ list, as: List = 'div', className, rowProps, children, ...attributes }: WindowedRowsProps) {
  const { listRef, measureRef, height, rows, onFocus, onBlur } = list
  const Row = List === 'ul' ? 'li' : 'div'
  return (
    <List
      data-focus-rows=""
      {...attributes}
      ref={listRef}
      className={cn('relative [overflow-anchor:none]', className)}
      style={{ height }}
      onFocus={onFocus}
      onBlur={onBlur}
    >
      {rows.map(({ index, key, top }) => (
        <Row
          key={key}
          {...rowProps?.(index)}
          ref={measureRef}
          data-window-key={key}
          data-focus-row=""
          className="absolute inset-x-0"
          style={{ top }}
        >
          {children(index)}
        </Row>
      ))}
    </List>
  )
}

/** A windowed grid (lib/useWindowedList's `useWindowedGrid` over `items`): each drawn row holds its items' cells. */
export function WindowedCells<T>({
  grid,
  items,
  gap,
  children,
  ...attributes
}: {
  grid: WindowedGrid
  items: readonly T[]
  /** Pixels between two cells of a row (as the grid was counted with). */
  gap: number
  /** The cell of an item. */
  children: (item: T) => ReactNode
} & DataAttributes) {
  const { list, columns } = grid
  return (
    <WindowedRows list={list} {...attributes}>
      {(row) => (
        <div className="grid" style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`, gap }}>
          {items.slice(row * columns, (row + 1) * columns).map(children)}
        </div>
      )}
    </WindowedRows>
  )
}
