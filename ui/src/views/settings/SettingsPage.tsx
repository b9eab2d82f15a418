import { useEffect } from 'react'
import { X } from 'lucide-react'
import { Button } from '@/components/ui/button'
import { Placeholder } from '@/views/placeholder/Placeholder'

export default function SettingsPage({ onClose }: { onClose: () => void }) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && onClose()
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [onClose])
  return (
    <div data-page="settings" className="flex h-full flex-col">
      <div className="flex justify-end p-2">
        <Button variant="ghost" size="icon-sm" title="关闭" aria-label="关闭" onClick={onClose}>
          <X />
        </Button>
      </div>
      <Placeholder page="settings" label="设置" />
    </div>
  )
}
