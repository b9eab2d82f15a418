// Every view in the light colour set at 1400 × 918: the accessibility audit and the layout check
// (views-check.mjs).
import { checkViews } from './views-check.mjs'

export default (h) => checkViews(h, { scheme: 'light', audit: true, sizes: [{ width: 1400, height: 918 }] })
