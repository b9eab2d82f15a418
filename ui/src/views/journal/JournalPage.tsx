import { Placeholder } from '@/views/placeholder/Placeholder'

export default function JournalPage() {
  return <Placeholder page="record" label="日志" />
}
