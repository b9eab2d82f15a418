// The model presets of the AI model settings and the rules that tell which one a
// form matches.
import type { AgentConfig } from '@/lib/commands'

export type PresetId = 'deepseek' | 'openai' | 'anthropic' | 'ollama' | 'custom'

export type ProviderPreset = {
  id: PresetId
  label: string
  description: string
  /** Empty: applying the preset keeps the current model. */
  model: string
  provider: string
  apiBase: string | null
  envVar: string
  keyPlaceholder: string
}

/** The local Ollama server; a server elsewhere on the network can still be typed in. */
export const OLLAMA_BASE = 'http://127.0.0.1:11434'
const OLLAMA_MODEL = 'qwen2.5:7b'
const OPENAI_HOST = 'api.openai.com'
export const GENERAL_KEY_PLACEHOLDER = 'sk-…（留空则使用环境变量）'
/** The general key variable, read for every provider. */
export const GENERAL_KEY_VAR = 'NAVO_API_KEY'

export const providerPresets: readonly ProviderPreset[] = [
  {
    id: 'deepseek',
    label: 'DeepSeek',
    description: 'deepseek-chat / deepseek-reasoner',
    model: 'deepseek-chat',
    provider: 'deepseek',
    apiBase: null,
    envVar: 'DEEPSEEK_API_KEY',
    keyPlaceholder: 'sk-…（DeepSeek API key）',
  },
  {
    id: 'openai',
    label: 'OpenAI',
    description: 'gpt-4o / gpt-4o-mini / o1-…',
    model: 'gpt-4o',
    provider: 'openai',
    apiBase: null,
    envVar: 'OPENAI_API_KEY',
    keyPlaceholder: 'sk-…（OpenAI API key）',
  },
  {
    id: 'anthropic',
    label: 'Anthropic',
    description: 'claude-3.5-sonnet / claude-3-opus',
    model: 'claude-3-5-sonnet',
    provider: 'anthropic',
    apiBase: null,
    envVar: 'ANTHROPIC_API_KEY',
    keyPlaceholder: 'sk-ant-…（Anthropic API key）',
  },
  {
    id: 'ollama',
    label: 'Ollama（本地）',
    description: '本地模型，无需 API key，模型名无需 ollama- 前缀',
    model: OLLAMA_MODEL,
    provider: 'ollama',
    apiBase: OLLAMA_BASE,
    envVar: GENERAL_KEY_VAR,
    keyPlaceholder: 'ollama（任意占位符）',
  },
  {
    id: 'custom',
    label: '自定义 / 兼容代理',
    description: 'OpenAI 兼容接口（如 paratera、vLLM 等）',
    model: '',
    provider: 'openai',
    apiBase: null,
    envVar: GENERAL_KEY_VAR,
    keyPlaceholder: '兼容接口的 API key',
  },
]

export const presetById = (id: PresetId) => providerPresets.find((p) => p.id === id)!

const OPENAI_PREFIXES = ['gpt-', 'o1-', 'o3-']

/** The preset a form matches, or null. */
export function activePreset(form: Pick<AgentConfig, 'provider' | 'model' | 'apiBase'>): PresetId | null {
  const provider = (form.provider ?? '').toLowerCase()
  const model = (form.model ?? '').toLowerCase()
  const base = form.apiBase ?? ''
  if (provider === 'deepseek' || provider === 'anthropic' || provider === 'ollama') return provider
  if (provider === 'openai') {
    const foreignBase = base.trim() !== '' && !base.includes(OPENAI_HOST)
    const foreignModel = model !== '' && !OPENAI_PREFIXES.some((p) => model.startsWith(p))
    return foreignBase || foreignModel ? 'custom' : 'openai'
  }
  if (model.startsWith('deepseek-')) return 'deepseek'
  if (OPENAI_PREFIXES.some((p) => model.startsWith(p))) return 'openai'
  if (model.startsWith('claude-')) return 'anthropic'
  if (model.startsWith('ollama-')) return 'ollama'
  return model !== '' || base.trim() !== '' ? 'custom' : null
}

/** The form after a click on a preset's chip (nothing is saved). */
export function applyPreset(form: AgentConfig, preset: ProviderPreset): AgentConfig {
  return {
    ...form,
    model: preset.model ? preset.model : form.model,
    provider: preset.provider,
    apiBase: preset.apiBase ?? form.apiBase,
  }
}

/** True for an address that sends what it carries unencrypted past this machine. */
export function isPlainRemoteHttp(base: string | null | undefined): boolean {
  const m = /^http:\/\/([^/:?#]+|\[[^\]]*\])/i.exec((base ?? '').trim())
  if (!m) return false
  const host = m[1].toLowerCase()
  return !(host === 'localhost' || host === '[::1]' || /^127\./.test(host))
}
