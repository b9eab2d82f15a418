// The multi-line field lives beside Input (same styling); this module names it on its own.
export { Textarea } from './input'
