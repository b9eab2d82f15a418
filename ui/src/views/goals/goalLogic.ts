// Small rules of the goals page and the boards that share its selection rule.

/** Keep the selection while it is on the list; otherwise the first item, or none. */
export function reconcileSelection(selected: string | null, ids: string[]): string | null {
  if (selected !== null && ids.includes(selected)) return selected
  return ids[0] ?? null
}

/** The co-occurrence badge number of a chip, or null when it shows no badge. */
export function weightBadge(weight: number | null | undefined): number | null {
  return typeof weight === 'number' && weight > 0 ? Math.round(weight) : null
}

export const UNASSIGNED_ZONE = '__unassigned__'
