// Every view in the dark colour set at 900 × 600: the accessibility audit and the layout check
// (views-check.mjs).
import { checkViews } from './views-check.mjs'

export default (h) => checkViews(h, { scheme: 'dark', audit: true, sizes: [{ width: 900, height: 600 }] })
