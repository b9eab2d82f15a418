import { useState } from 'react'
import { Input } from '@/components/ui/input'
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '@/components/ui/select'
import { Switch } from '@/components/ui/switch'
import { useCommands, type AiBehavior, type ConnectionTest } from '@/lib/commands'
import { notify } from '@/lib/notify'
import { Fields, InheritRow, Row, SaveButton, ScopePicker, scopeName, Section } from '@/components/settings/SettingsRows'
import { TestConnectionRow } from './TestConnectionRow'
import { useScopedForm } from './useScopedForm'

export const AI_BEHAVIOR_DEFAULTS: AiBehavior = {
  useGlobal: false,
  temperatureOrganize: 0.2,
  temperatureReport: 0.5,
  maxTokens: 4096,
  requestTimeoutSecs: 60,
  reportTone: 'concise',
  enableOrganize: true,
  enableReportAi: true,
  enableRecommend: true,
}

type NumberKey = 'temperatureOrganize' | 'temperatureReport' | 'maxTokens' | 'requestTimeoutSecs'

/** The number fields with their controls' ranges; a value outside is refused at save. */
export const NUMBER_FIELDS: {
  key: NumberKey
  label: string
  description: string
  min: number
  max?: number
  step: number
}[] = [
  {
    key: 'temperatureOrganize',
    label: '整理温度',
    description: '「一键整理」的采样温度。低（0.1-0.3）= 稳定的结构化输出。',
    min: 0,
    max: 2,
    step: 0.1,
  },
  {
    key: 'temperatureReport',
    label: '报告温度',
    description: '周/月报生成的采样温度。中（0.4-0.7）= 表述较丰富；低则更简洁。',
    min: 0,
    max: 2,
    step: 0.1,
  },
  {
    key: 'maxTokens',
    label: 'Max Tokens',
    description: '所有 AI 调用的 token 上限（在创建 AI 客户端时确定，修改后对新的调用生效）。',
    min: 256,
    step: 256,
  },
  {
    key: 'requestTimeoutSecs',
    label: '请求超时（秒）',
    description: '单次 LLM 请求超时；超时后降级或报错。',
    min: 5,
    step: 5,
  },
]

/** The refusal for the first number outside its control's range, or null. */
export function outOfRange(form: AiBehavior): string | null {
  for (const f of NUMBER_FIELDS) {
    const v = form[f.key]
    if (!Number.isFinite(v) || v < f.min || (f.max !== undefined && v > f.max)) {
      return f.max !== undefined ? `「${f.label}」须在 ${f.min} 到 ${f.max} 之间。` : `「${f.label}」不能小于 ${f.min}。`
    }
  }
  return null
}

const TONES = [
  { value: 'concise', label: 'concise（精炼）' },
  { value: 'detailed', label: 'detailed（详尽）' },
  { value: 'coaching', label: 'coaching（温和）' },
]

const SWITCHES: { key: 'enableOrganize' | 'enableReportAi' | 'enableRecommend'; label: string; description: string }[] = [
  { key: 'enableOrganize', label: '启用「一键整理」', description: '关闭后记录页隐藏「一键整理」按钮，仅手动填写。' },
  { key: 'enableReportAi', label: '启用 AI 报告', description: '关闭后报告生成用规则分析代替 AI（标「规则」角标）。' },
  { key: 'enableRecommend', label: '启用 AI 推荐主题', description: '关闭后目标页隐藏「AI 推荐主题」按钮。' },
]

export function AiBehaviorSettings() {
  const commands = useCommands()
  const [test, setTest] = useState<ConnectionTest | null>(null)
  const { root, scope, setScope, form, setForm, loading, takeStored, stillShown } = useScopedForm<AiBehavior>({
    defaults: AI_BEHAVIOR_DEFAULTS,
    read: (s, r) => (s === 'global' ? commands.read_global_ai_behavior() : commands.read_ai_behavior({ path: r! })),
    readError: (s) => `读取${s} AI 行为配置失败: `,
    onReload: () => setTest(null),
  })
  const [saving, setSaving] = useState(false)

  const inherits = scope === 'project' && form.useGlobal
  const set = (patch: Partial<AiBehavior>) => setForm((f) => ({ ...f, ...patch }))

  const save = async () => {
    const refusal = outOfRange(form)
    if (refusal) {
      notify.error(refusal)
      return
    }
    if (scope === 'project' && !root) {
      notify.error('未打开工作区，无法保存工作区级配置。')
      return
    }
    const shown = stillShown()
    setSaving(true)
    try {
      const stored =
        scope === 'global'
          ? await commands.write_global_ai_behavior({ patch: form })
          : await commands.write_ai_behavior({ path: root!, patch: form })
      if (shown()) takeStored(stored)
      notify.success(`已保存${scopeName(scope)} AI 行为配置`)
    } catch (e) {
      notify.failure('保存失败', e)
    } finally {
      setSaving(false)
    }
  }

  return (
    <Section
      title="AI 行为"
      loading={loading}
      description={
        scope === 'global'
          ? '全局 AI 行为配置，对所有开启「继承全局」的工作区生效。'
          : '工作区级 AI 行为配置，仅对当前工作区生效。'
      }
    >
      <ScopePicker scope={scope} onChange={setScope} hasRoot={Boolean(root)} />
      <Fields loading={loading}>
        {scope === 'project' && (
          <InheritRow
            description="开启后本工作区使用「全局」作用域的 AI 行为，忽略下方字段。"
            checked={form.useGlobal}
            onChange={(v) => set({ useGlobal: v })}
          />
        )}
        <TestConnectionRow root={root} stillShown={stillShown} result={test} onResult={setTest} />
        {NUMBER_FIELDS.map((f) => (
          <Row key={f.key} label={f.label} description={f.description} htmlFor={`ai-${f.key}`}>
            <Input
              id={`ai-${f.key}`}
              type="number"
              min={f.min}
              max={f.max}
              step={f.step}
              disabled={inherits}
              value={String(form[f.key])}
              onChange={(e) => set({ [f.key]: e.target.value === '' ? 0 : Number(e.target.value) })}
            />
          </Row>
        ))}
        <Row label="报告语气" description="AI 报告生成的语气风格。">
          <Select disabled={inherits} value={form.reportTone} onValueChange={(v) => set({ reportTone: v })}>
            <SelectTrigger aria-label="报告语气" className="w-full">
              <SelectValue />
            </SelectTrigger>
            <SelectContent>
              {TONES.map((t) => (
                <SelectItem key={t.value} value={t.value}>
                  {t.label}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        </Row>
        {SWITCHES.map((s) => (
          <Row key={s.key} label={s.label} description={s.description}>
            <Switch aria-label={s.label} checked={form[s.key]} onCheckedChange={(v) => set({ [s.key]: v })} />
          </Row>
        ))}
      </Fields>
      <SaveButton saving={saving} loading={loading} onSave={() => void save()} />
    </Section>
  )
}
