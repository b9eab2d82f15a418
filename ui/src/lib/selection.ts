// Selection rules shared by the pages' lists and boards.

/** Keep the selection while it is on the list; otherwise the first item, or none. */
export function reconcileSelection(selected: string | null, ids: string[]): string | null {
  if (selected !== null && ids.includes(selected)) return selected
  return ids[0] ?? null
}

/** The set with `member` added when it was out, removed when it was in. */
export function toggledIn<T>(set: ReadonlySet<T>, member: T): Set<T> {
  const next = new Set(set)
  if (next.has(member)) next.delete(member)
  else next.add(member)
  return next
}
