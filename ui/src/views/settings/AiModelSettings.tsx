import { useState } from 'react'
import { Eye, EyeOff } from 'lucide-react'
import { Button } from '@/components/ui/button'
import { Input } from '@/components/ui/input'
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '@/components/ui/select'
import { cn } from '@/lib/cn'
import { useCommands, type AgentConfig, type ConnectionTest } from '@/lib/commands'
import { notify } from '@/lib/notify'
import { activePreset, GENERAL_KEY_PLACEHOLDER, GENERAL_KEY_VAR, applyPreset, isPlainRemoteHttp, presetById, providerPresets } from './presets'
import { Fields, InheritRow, Row, SaveButton, ScopePicker, scopeName, Section } from '@/components/settings/SettingsRows'
import { TestConnectionRow } from './TestConnectionRow'
import { useScopedForm } from './useScopedForm'

const DEFAULTS: AgentConfig = { useGlobal: false, model: null, provider: null, apiKey: null, apiBase: null }

const PROVIDERS = [
  { value: 'deepseek', label: 'DeepSeek' },
  { value: 'openai', label: 'OpenAI' },
  { value: 'anthropic', label: 'Anthropic' },
  { value: 'ollama', label: 'Ollama' },
  { value: 'cohere', label: 'Cohere' },
]
/** The select's value for "infer from the model name" (stored as null). */
const INFER = '__infer__'

const trimmedOrNull = (v: string | null | undefined) => {
  const t = (v ?? '').trim()
  return t === '' ? null : t
}

/**
 * The workspace's settings as the core uses them: a workspace whose table sets no model,
 * provider, key or address (every new one) follows the global settings, so it shows
 * 继承全局配置 on.
 */
export function asInForce(c: AgentConfig): AgentConfig {
  const setsNothing = c.model == null && c.provider == null && c.apiKey == null && c.apiBase == null
  return setsNothing ? { ...c, useGlobal: true } : c
}

export function AiModelSettings() {
  const commands = useCommands()
  const [test, setTest] = useState<ConnectionTest | null>(null)
  const { root, scope, setScope, form, setForm, loading, takeStored, stillShown } = useScopedForm<AgentConfig>({
    defaults: DEFAULTS,
    read: (s, r) => (s === 'global' ? commands.read_global_agent_config() : commands.read_agent_config({ path: r! }).then(asInForce)),
    readError: (s) => `读取${s} AI 配置失败: `,
    onReload: () => setTest(null),
  })
  const [saving, setSaving] = useState(false)
  const [showKey, setShowKey] = useState(false)

  const inherits = scope === 'project' && form.useGlobal
  const preset = activePreset(form)
  const presetInfo = preset ? presetById(preset) : null
  const set = (patch: Partial<AgentConfig>) => setForm((f) => ({ ...f, ...patch }))

  const save = async () => {
    const model = (form.model ?? '').trim()
    if (!inherits && model === '') {
      notify.error('请填写模型名称，或选择一个预设。')
      return
    }
    if (scope === 'project' && !root) {
      notify.error('未打开工作区，无法保存工作区级配置。')
      return
    }
    const patch: AgentConfig = {
      useGlobal: form.useGlobal,
      model: trimmedOrNull(form.model),
      provider: trimmedOrNull(form.provider),
      apiKey: trimmedOrNull(form.apiKey),
      apiBase: trimmedOrNull(form.apiBase),
    }
    const shown = stillShown()
    setSaving(true)
    try {
      const stored =
        scope === 'global'
          ? await commands.write_global_agent_config({ patch })
          : await commands.write_agent_config({ path: root!, patch }).then(asInForce)
      if (shown()) takeStored(stored)
      notify.success(`已保存${scopeName(scope)} AI 模型配置`)
    } catch (e) {
      notify.failure('保存失败', e)
    } finally {
      setSaving(false)
    }
  }

  // Where a typed key ends up, in clear; a workspace folder may be synced or shared.
  const keyNote =
    scope === 'global'
      ? '填写的 key 以明文保存在 ~/.tesselog/config.toml，仅本机用户可读。'
      : '填写的 key 以明文保存在工作区目录的 .system/config.toml，仅本机用户可读；工作区若会同步或共享，请改在「全局」作用域或环境变量中填写。'
  return (
    <Section
      title="AI 模型"
      loading={loading}
      description={
        scope === 'global'
          ? '全局配置，对所有开启「继承全局配置」的工作区生效。保存于 ~/.tesselog/config.toml。'
          : '工作区级配置，仅对当前工作区生效。保存于工作区目录的 .system/config.toml。'
      }
    >
      <ScopePicker scope={scope} onChange={setScope} hasRoot={Boolean(root)} disabledHint="请先打开一个工作区" />
      <Fields loading={loading}>
        {scope === 'project' && (
          <InheritRow
            description="开启后本工作区使用上方「全局」作用域的配置，忽略下方工作区级字段。"
            checked={form.useGlobal}
            onChange={(v) => set({ useGlobal: v })}
          />
        )}
        {inherits && (
          <p className="rounded-md border border-border bg-muted/50 px-3 py-2 text-xs text-muted-foreground">
            当前工作区已开启「继承全局配置」，下方字段在运行时被忽略。如需编辑，请切换到「全局」作用域。
          </p>
        )}
        <div className="flex flex-col gap-2">
          <div className="text-sm font-medium">常用模型</div>
          <div className="grid grid-cols-2 gap-2">
            {providerPresets.map((p) => (
              <button
                key={p.id}
                type="button"
                disabled={inherits}
                title={p.description}
                aria-pressed={preset === p.id}
                className={cn(
                  'flex flex-col items-start rounded-md border border-border px-3 py-2 text-left hover:bg-accent/10 disabled:cursor-not-allowed disabled:opacity-50',
                  preset === p.id && 'border-primary bg-primary/10',
                )}
                onClick={() => setForm((f) => applyPreset(f, p))}
              >
                <span className="text-sm font-medium">{p.label}</span>
                <span className="text-xs text-muted-foreground">{p.description}</span>
              </button>
            ))}
          </div>
        </div>
        <Row
          label="模型名称"
          htmlFor="ai-model"
          description="Ollama 模型名无需 ollama- 前缀（如 qwen2.5:7b）；云端模型按 provider 惯例命名。"
        >
          <Input
            id="ai-model"
            disabled={inherits}
            placeholder="deepseek-chat"
            value={form.model ?? ''}
            onChange={(e) => set({ model: e.target.value })}
          />
        </Row>
        <Row label="Provider" description="显式指定模型服务商，覆盖模型名前缀推断。Ollama 本地模型必填此项。">
          <Select
            disabled={inherits}
            value={form.provider ? form.provider.toLowerCase() : INFER}
            onValueChange={(v) => set({ provider: v === INFER ? null : v })}
          >
            <SelectTrigger aria-label="Provider" className="w-full">
              <SelectValue />
            </SelectTrigger>
            <SelectContent>
              <SelectItem value={INFER}>按模型名推断</SelectItem>
              {PROVIDERS.map((p) => (
                <SelectItem key={p.value} value={p.value}>
                  {p.label}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        </Row>
        <Row
          label="API Key"
          htmlFor="ai-key"
          description={`留空则改用环境变量（见各预设提示）。${keyNote}`}
        >
          <div className="flex w-full gap-1">
            <Input
              id="ai-key"
              type={showKey ? 'text' : 'password'}
              autoComplete="off"
              disabled={inherits}
              placeholder={presetInfo?.keyPlaceholder ?? GENERAL_KEY_PLACEHOLDER}
              value={form.apiKey ?? ''}
              onChange={(e) => set({ apiKey: e.target.value })}
            />
            <Button
              variant="ghost"
              size="icon"
              title={showKey ? '隐藏' : '显示'}
              aria-label={showKey ? '隐藏' : '显示'}
              onClick={() => setShowKey((s) => !s)}
            >
              {showKey ? <EyeOff /> : <Eye />}
            </Button>
          </div>
        </Row>
        <Row
          label="API Base"
          htmlFor="ai-base"
          description={
            <>
              自定义服务地址（OpenAI 兼容代理、vLLM、Ollama 等）。留空使用 provider 默认。
              {isPlainRemoteHttp(form.apiBase) && (
                <span className="mt-1 block text-destructive">此地址使用未加密的 http，提示词与 API key 会以明文经过网络。</span>
              )}
            </>
          }
        >
          <Input
            id="ai-base"
            disabled={inherits}
            placeholder="https://api.deepseek.com"
            value={form.apiBase ?? ''}
            onChange={(e) => set({ apiBase: e.target.value })}
          />
        </Row>
        <TestConnectionRow
          root={root}
          stillShown={stillShown}
          result={test}
          onResult={setTest}
          description="用已保存的配置发送一个最小请求，验证地址可达且 key 有效；改动请先保存。"
        />
        {presetInfo && (
          <p className="text-xs text-muted-foreground">
            也可设置环境变量 <code className="rounded bg-muted px-1">{presetInfo.envVar}</code>{' '}
            {presetInfo.envVar !== GENERAL_KEY_VAR && (
              <>
                或 <code className="rounded bg-muted px-1">{GENERAL_KEY_VAR}</code>{' '}
              </>
            )}
            代替在此填写（改完需重启应用）。
          </p>
        )}
      </Fields>
      <SaveButton saving={saving} loading={loading} onSave={() => void save()} />
    </Section>
  )
}
