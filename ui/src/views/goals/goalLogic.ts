// Small rules of the goals page.

/** The co-occurrence badge number of a chip, or null when it shows no badge. */
export function weightBadge(weight: number | null | undefined): number | null {
  return typeof weight === 'number' && weight > 0 ? Math.round(weight) : null
}

export const UNASSIGNED_ZONE = '__unassigned__'
