// A record's title when the user typed none: the first sentence of the text,
// without leading punctuation, cut to a maximum length. Lengths count code
// points, so a character outside the BMP counts as one.
const STOPS: ReadonlySet<string> = new Set(['。', '！', '？', '；', '.', '!', '?', '\n'])
const LEADING_MARKS = /^[，、：·\s]+/u
const MIN_LENGTH = 4
const ELLIPSIS = '…'

export function deriveTitle(text: string, max = 20): string {
  const whole = text.trim()
  if (whole === '') return ''
  const chars = Array.from(whole)
  const stop = chars.findIndex((c) => STOPS.has(c))
  const sentence = stop <= 0 ? whole : chars.slice(0, stop).join('')
  let title = sentence.replace(LEADING_MARKS, '').trim()
  if (Array.from(title).length < MIN_LENGTH) title = whole
  const titleChars = Array.from(title)
  return titleChars.length > max ? titleChars.slice(0, max).join('') + ELLIPSIS : title
}
