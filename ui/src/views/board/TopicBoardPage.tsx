import { Placeholder } from '@/views/placeholder/Placeholder'

export default function TopicBoardPage() {
  return <Placeholder page="board" label="看板" />
}
