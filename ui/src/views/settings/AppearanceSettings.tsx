import { useTheme } from '@/components/theme'
import { cn } from '@/lib/cn'
import { Row, Section } from '@/components/settings/SettingsRows'

const THEMES = [
  { id: 'light', label: '浅色', tooltip: '始终使用浅色主题' },
  { id: 'dark', label: '深色', tooltip: '始终使用深色主题' },
  { id: 'system', label: '跟随系统', tooltip: '随操作系统的亮/暗设置自动切换' },
]

export function AppearanceSettings() {
  const { theme, setTheme } = useTheme()
  return (
    <Section title="外观" description="选择应用的主题。设置即时生效，并保存在本机。">
      <Row label="主题" description="深色为默认。跟随系统会监听操作系统的外观偏好变化。">
        <div className="flex w-40 flex-col gap-1">
          {THEMES.map((t) => (
            <button
              key={t.id}
              type="button"
              title={t.tooltip}
              aria-pressed={theme === t.id}
              className={cn(
                'rounded-md border border-border px-3 py-1.5 text-left text-sm hover:bg-accent/10',
                theme === t.id && 'border-primary bg-primary/10 font-medium',
              )}
              onClick={() => setTheme(t.id)}
            >
              {t.label}
            </button>
          ))}
        </div>
      </Row>
    </Section>
  )
}
