// Length limits in characters (code points), as the core counts them: an input
// element's own maxLength counts UTF-16 units, so a limit of 30 there holds only
// 15 emoji.
import type { ChangeEvent, CompositionEvent } from 'react'

/** The first `max` code points of `text`. */
export function clipChars(text: string, max: number): string {
  let count = 0
  let end = 0
  for (const ch of text) {
    if (count === max) return text.slice(0, end)
    count++
    end += ch.length
  }
  return text
}

/** The first `max` UTF-16 units of `text`, one fewer when the cut would split a
 * surrogate pair: never half a character. */
export function clipUnits(text: string, max: number): string {
  const cut = text.slice(0, max)
  const last = cut.charCodeAt(cut.length - 1)
  return last >= 0xd800 && last <= 0xdbff && cut.length < text.length ? cut.slice(0, -1) : cut
}

/** Change handlers for a text field of at most `max` characters. The unfinished
 * text of an input method is left alone and clipped once it is committed. */
export function charLimited(max: number, set: (text: string) => void) {
  return {
    onChange: (e: ChangeEvent<HTMLInputElement>) => {
      const composing = (e.nativeEvent as InputEvent).isComposing === true
      set(composing ? e.target.value : clipChars(e.target.value, max))
    },
    onCompositionEnd: (e: CompositionEvent<HTMLInputElement>) => set(clipChars(e.currentTarget.value, max)),
  }
}
