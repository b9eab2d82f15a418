// The settings overlay: AI model and behaviour (global or per workspace), the
// colour theme, and the version with the update check.
import { useEffect, useRef, useState, type ComponentType } from 'react'
import { Bot, Info, Palette, SlidersHorizontal, X } from 'lucide-react'
import { Button } from '@/components/ui/button'
import { ScrollArea } from '@/components/ui/scroll-area'
import { cn } from '@/lib/cn'
import { TASK_PANEL_ROOM } from '@/lib/taskPanel'
import { takeSettingsOpener } from '@/stores/navStore'
import { AboutSettings } from './AboutSettings'
import { AiBehaviorSettings } from './AiBehaviorSettings'
import { AiModelSettings } from './AiModelSettings'
import { AppearanceSettings } from './AppearanceSettings'

type SectionId = 'ai-model' | 'ai-behavior' | 'appearance' | 'about'

const SECTIONS: { id: SectionId; label: string; icon: ComponentType<{ className?: string }>; body: ComponentType }[] = [
  { id: 'ai-model', label: 'AI 模型', icon: Bot, body: AiModelSettings },
  { id: 'ai-behavior', label: 'AI 行为', icon: SlidersHorizontal, body: AiBehaviorSettings },
  { id: 'appearance', label: '外观', icon: Palette, body: AppearanceSettings },
  { id: 'about', label: '关于', icon: Info, body: AboutSettings },
]

export default function SettingsPage({ onClose }: { onClose: () => void }) {
  const [active, setActive] = useState<SectionId>('ai-model')
  // The page under the overlay is inert, which would leave the focus on the
  // document's body: it moves into the overlay, and back to where it was when the
  // overlay closes (after the page under it is live again).
  const sections = useRef<HTMLElement>(null)
  useEffect(() => {
    sections.current?.querySelector<HTMLElement>('[aria-current="page"]')?.focus()
    return () => {
      const opener = takeSettingsOpener()
      if (opener instanceof HTMLElement && opener.isConnected) opener.focus()
    }
  }, [])

  // Escape closes from anywhere, also from inside a field; unsaved edits go.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return
      // One Escape closes the overlay and nothing under it.
      e.preventDefault()
      onClose()
    }
    window.addEventListener('keydown', onKey, true)
    return () => window.removeEventListener('keydown', onKey, true)
  }, [onClose])

  const Body = SECTIONS.find((s) => s.id === active)!.body
  return (
    <div data-page="settings" className="flex h-full flex-col bg-background">
      <div className={cn('flex h-9 shrink-0 items-center justify-between border-b border-border px-3', TASK_PANEL_ROOM)}>
        <span className="text-sm font-semibold">设置</span>
        <Button variant="ghost" size="icon-sm" title="关闭设置" aria-label="关闭设置" onClick={onClose}>
          <X />
        </Button>
      </div>
      <div className="flex min-h-0 flex-1">
        <nav ref={sections} className="flex w-48 shrink-0 flex-col gap-0.5 border-r border-border p-2" aria-label="设置分区">
          {SECTIONS.map(({ id, label, icon: Icon }) => (
            <button
              key={id}
              type="button"
              aria-current={active === id ? 'page' : undefined}
              className={cn(
                'flex items-center gap-2 rounded-md px-2.5 py-1.5 text-left text-sm text-muted-foreground hover:bg-accent hover:text-accent-foreground',
                active === id && 'bg-accent font-medium text-accent-foreground',
              )}
              onClick={() => setActive(id)}
            >
              <Icon className="size-4" />
              {label}
            </button>
          ))}
        </nav>
        <ScrollArea className="min-h-0 flex-1">
          <Body key={active} />
        </ScrollArea>
      </div>
    </div>
  )
}
