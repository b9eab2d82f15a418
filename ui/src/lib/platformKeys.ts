// The names of the keys as the keyboard of the platform the page runs on prints
// them: a shortcut that takes Ctrl or ⌘ names only the one this keyboard has.

/** Whether the page runs on a Mac (from the platform the web view reports). */
export function onMac(nav: Pick<Navigator, 'platform' | 'userAgent'> = navigator): boolean {
  return /^Mac|iPhone|iPad/.test(nav.platform) || (nav.platform === '' && /Mac OS X/.test(nav.userAgent))
}

/** The modifier of the platform's shortcuts as its keyboard names it: "⌘" on a Mac, else "Ctrl". */
export function modKeyName(nav?: Pick<Navigator, 'platform' | 'userAgent'>): string {
  return onMac(nav) ? '⌘' : 'Ctrl'
}
