import { Placeholder } from '@/views/placeholder/Placeholder'

export default function TodoPage() {
  return <Placeholder page="todo" label="待办" />
}
