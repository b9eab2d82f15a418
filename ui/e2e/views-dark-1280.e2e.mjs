// Every view in the dark colour set at 1280 × 720: the layout check
// (views-check.mjs); the audit runs at the window's own size and the smallest.
import { checkViews } from './views-check.mjs'

export default (h) => checkViews(h, { scheme: 'dark', audit: false, sizes: [{ width: 1280, height: 720 }] })
