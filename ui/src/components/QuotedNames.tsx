// A sentence that quotes user-given names in 「」 (a todo, a topic, a goal): each
// name is shown in its own <bdi>, so a name holding direction marks (U+202E and
// the like) cannot reorder the words around it.
import { Fragment } from 'react'

export function QuotedNames({ text }: { text: string }) {
  const parts = text.split(/(?<=「)([^」]*)(?=」)/)
  return parts.map((part, i) => (i % 2 === 1 ? <bdi key={i}>{part}</bdi> : <Fragment key={i}>{part}</Fragment>))
}
