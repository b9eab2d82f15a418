import { Placeholder } from '@/views/placeholder/Placeholder'

export default function GraphPage() {
  return <Placeholder page="graph" label="图谱" />
}
