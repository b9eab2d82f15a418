import { Placeholder } from '@/views/placeholder/Placeholder'

export default function GoalsPage() {
  return <Placeholder page="goal" label="目标" />
}
