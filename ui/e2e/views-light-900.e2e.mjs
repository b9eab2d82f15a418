// Every view in the light colour set at 900 × 600: the accessibility audit and the layout check
// (views-check.mjs).
import { checkViews } from './views-check.mjs'

export default (h) => checkViews(h, { scheme: 'light', audit: true, sizes: [{ width: 900, height: 600 }] })
