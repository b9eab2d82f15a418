// Sentences that quote user-given names in 「」 (a todo, a topic, a goal, a file):
// each name is put in its own <bdi>, so a name holding direction marks (U+202E and
// the like) cannot reorder the words around it. The confirmation dialog and the
// toasts show their texts so.
import { createElement, Fragment, type ReactNode } from 'react'

/** `text` with each name between 「 and 」 isolated in a <bdi>. */
export function isolateQuotedNames(text: string): ReactNode {
  const parts = text.split(/(?<=「)([^」]*)(?=」)/)
  return parts.map((part, i) => (i % 2 === 1 ? createElement('bdi', { key: i }, part) : createElement(Fragment, { key: i }, part)))
}
