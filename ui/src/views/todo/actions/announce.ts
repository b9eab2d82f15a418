/** Says a change in the page's polite live region (`useAnnouncer`). */
export type Announce = (text: string) => void
