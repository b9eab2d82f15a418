// A sentence that quotes user-given names in 「」 (a todo, a topic, a goal): each
// name is shown in its own <bdi>, so a name holding direction marks (U+202E and
// the like) cannot reorder the words around it.
import { isolateQuotedNames } from '@/lib/quotedNames'

export function QuotedNames({ text }: { text: string }) {
  return isolateQuotedNames(text)
}
