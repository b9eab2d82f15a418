import { act, fireEvent, render, screen, waitFor } from '@/test/render'
import { beforeEach, describe, expect, it } from 'vitest'
import { Toaster } from '@/components/ui/toaster'
import { useUpdateStore } from '@/stores/updateStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { later, mockCore } from '@/test/mockCore'
import { AI_BEHAVIOR_DEFAULTS, outOfRange } from './AiBehaviorSettings'
import { downloadAddress } from './AboutSettings'
import { activePreset, applyPreset, isPlainRemoteHttp, OLLAMA_BASE, presetById } from './presets'
import SettingsPage from './SettingsPage'
import { findToastText } from '@/test/toasts'

describe('presets', () => {
  it.each([
    ['openai', 'gpt-4o-mini', '', 'openai'],
    ['openai', 'qwen-max', '', 'custom'],
    ['openai', 'gpt-4o', 'https://proxy.example/v1', 'custom'],
    ['openai', 'gpt-4o', 'https://api.openai.com/v1', 'openai'],
    ['', 'DeepSeek-Chat', '', 'deepseek'],
    [null, 'o3-mini', '', 'openai'],
    [null, 'claude-3-opus', '', 'anthropic'],
    [null, 'ollama-llama3', '', 'ollama'],
    ['cohere', 'command-r', '', 'custom'],
    ['Anthropic', '', '', 'anthropic'],
    ['', '', '  ', null],
    [null, null, null, null],
  ])('provider %j, model %j, base %j → %s', (provider, model, apiBase, expected) => {
    expect(activePreset({ provider, model, apiBase })).toBe(expected)
  })

  it('Ollama then DeepSeek keeps the Ollama address; custom keeps the model and sets openai', () => {
    const start = { useGlobal: false, model: 'm', provider: null, apiKey: null, apiBase: null }
    const ollama = applyPreset(start, presetById('ollama'))
    expect(ollama.apiBase).toBe(OLLAMA_BASE)
    expect(applyPreset(ollama, presetById('deepseek'))).toMatchObject({ model: 'deepseek-chat', provider: 'deepseek', apiBase: OLLAMA_BASE })
    expect(applyPreset(start, presetById('custom'))).toMatchObject({ model: 'm', provider: 'openai' })
  })

  it.each([
    ['http://192.168.1.5:11434', true],
    ['http://127.0.0.1:11434', false],
    ['http://localhost:8000/v1', false],
    ['https://api.example.com', false],
    ['', false],
  ])('%s sends in clear: %s', (base, clear) => expect(isPlainRemoteHttp(base)).toBe(clear))
})

it.each([
  [{}, null],
  [{ temperatureOrganize: 3 }, '「整理温度」须在 0 到 2 之间。'],
  [{ maxTokens: 0 }, '「Max Tokens」不能小于 256。'],
  [{ requestTimeoutSecs: 4 }, '「请求超时（秒）」不能小于 5。'],
])('behaviour numbers %j → %s', (patch, refusal) => {
  expect(outOfRange({ ...AI_BEHAVIOR_DEFAULTS, ...patch })).toBe(refusal)
})

it('hands only an https download address to the browser', () => {
  expect(downloadAddress({ downloadUrl: 'https://example.com/a.exe' })).toBe('https://example.com/a.exe')
  expect(downloadAddress({ downloadUrl: 'file:///etc/passwd' })).toBeNull()
  expect(downloadAddress({ downloadUrl: 'javascript:alert(1)' })).toBeNull()
  expect(downloadAddress(null)).toBeNull()
})

describe('SettingsPage', () => {
  beforeEach(() => {
    useWorkspaceStore.setState({ ...useWorkspaceStore.getInitialState(), root: '/w', name: 'w' })
    useUpdateStore.setState(useUpdateStore.getInitialState())
  })

  const open = (handlers: Record<string, (a: Record<string, unknown>) => unknown>) => {
    const core = mockCore(handlers)
    let closed = 0
    render(
      <>
        <SettingsPage onClose={() => closed++} />
        <Toaster />
      </>,
    )
    return { core, closed: () => closed }
  }

  it('opens on the global model settings and refuses a blank model there', async () => {
    const { core } = open({ read_global_agent_config: () => ({ useGlobal: false, model: '  ' }) })
    await waitFor(() => expect(screen.queryByText('加载中…')).toBeNull())
    fireEvent.click(screen.getByRole('button', { name: '保存' }))
    expect(await screen.findByText('请填写模型名称，或选择一个预设。')).toBeInTheDocument()
    expect(core.names()).toEqual(['read_global_agent_config'])
  })

  it.each([
    ['deepseek', 'deepseek-chat', '也可设置环境变量 DEEPSEEK_API_KEY 或 NAVO_API_KEY 代替在此填写（改完需重启应用）。'],
    ['ollama', 'qwen2.5:7b', '也可设置环境变量 NAVO_API_KEY 代替在此填写（改完需重启应用）。'],
    ['openai', 'qwen-max', '也可设置环境变量 NAVO_API_KEY 代替在此填写（改完需重启应用）。'],
  ])('the key hint of provider %s, model %s names each variable once', async (provider, model, hint) => {
    open({ read_global_agent_config: () => ({ useGlobal: false, provider, model }) })
    const p = await screen.findByText(/^也可设置环境变量/)
    expect(p.textContent).toBe(hint)
  })

  it('a failed update check says 检查更新失败, never 已是最新版本, and keeps the known newer version', async () => {
    const newer = { hasUpdate: true, currentVersion: '0.1.5', latestVersion: '0.2.0', manifest: { version: '0.2.0' } }
    let answer: unknown = { hasUpdate: false, currentVersion: '0.1.5', latestVersion: '0.1.5', manifest: null }
    open({ read_global_agent_config: () => ({ useGlobal: false }), cmd_get_app_info: () => ({}), check_for_app_update: () => answer })
    fireEvent.click(screen.getByRole('button', { name: /关于/ }))
    fireEvent.click(await screen.findByRole('button', { name: '检查更新' }))
    expect(await screen.findByText('检查更新失败')).toBeInTheDocument()
    expect(screen.queryByText('已是最新版本')).toBeNull()
    answer = newer
    fireEvent.click(screen.getByRole('button', { name: '检查更新' }))
    expect(await screen.findByText('发现新版本 v0.2.0')).toBeInTheDocument()
    expect(screen.queryByText('检查更新失败')).toBeNull()
    answer = { ...newer, hasUpdate: false, latestVersion: '0.1.5', manifest: null }
    fireEvent.click(screen.getByRole('button', { name: '检查更新' }))
    expect(await screen.findByText('检查更新失败')).toBeInTheDocument()
    expect(screen.getByText('发现新版本 v0.2.0')).toBeInTheDocument()
  })

  it.each([
    ['a workspace with no settings of its own follows the global ones', { useGlobal: false }, true],
    ['a workspace with a model of its own', { useGlobal: false, model: 'ws-model' }, false],
    ['a workspace with only a key of its own', { useGlobal: false, apiKey: 'sk-1' }, false],
  ])('继承全局配置 shows what is in force: %s', async (_name, stored, inherits) => {
    open({ read_global_agent_config: () => ({ useGlobal: false, model: 'global-model' }), read_agent_config: () => stored })
    fireEvent.click(await screen.findByRole('button', { name: '工作区' }))
    const toggle = await screen.findByRole('switch', { name: '继承全局配置' })
    await waitFor(() => expect(toggle).toHaveAttribute('aria-checked', String(inherits)))
    expect(screen.queryByText(/当前工作区已开启「继承全局配置」/) !== null).toBe(inherits)
  })

  it('the workspace switch waits for the stored settings, so a click is not undone by them', async () => {
    const stored = later()
    open({
      read_global_agent_config: () => ({ useGlobal: false }),
      read_agent_config: stored.handler,
    })
    fireEvent.click(await screen.findByRole('button', { name: '工作区' }))
    const toggle = await screen.findByRole('switch', { name: '继承全局配置' })
    expect(toggle).toBeDisabled()
    stored.answer({ useGlobal: false, model: 'ws-model' })
    await waitFor(() => expect(toggle).toBeEnabled())
    expect(toggle).toHaveAttribute('aria-checked', 'false')
  })

  it('the fields wait for the stored settings, so nothing typed is undone by them', async () => {
    const stored = later()
    const { core } = open({
      read_global_agent_config: stored.handler,
      write_global_agent_config: (a) => a.patch,
    })
    const model = await screen.findByLabelText('模型名称')
    expect(model).toBeDisabled()
    expect(screen.getByRole('combobox', { name: 'Provider' })).toBeDisabled()
    stored.answer({ useGlobal: false, model: 'stored-model' })
    await waitFor(() => expect(model).toBeEnabled())
    fireEvent.change(model, { target: { value: 'deepseek-chat' } })
    fireEvent.click(screen.getByRole('button', { name: '保存' }))
    expect(await screen.findByText('已保存全局 AI 模型配置')).toBeInTheDocument()
    expect(core.callsOf('write_global_agent_config')).toEqual([
      { patch: { useGlobal: false, model: 'deepseek-chat', provider: null, apiKey: null, apiBase: null } },
    ])
  })

  it('saves a blank model as null in the workspace scope while it inherits', async () => {
    const { core } = open({
      read_global_agent_config: () => ({ useGlobal: false }),
      read_agent_config: () => ({ useGlobal: true, model: ' ', apiKey: 'sk-1 ' }),
      write_agent_config: (a) => a.patch,
    })
    fireEvent.click(await screen.findByRole('button', { name: '工作区' }))
    await screen.findByText(/当前工作区已开启「继承全局配置」/)
    fireEvent.click(screen.getByRole('button', { name: '保存' }))
    expect(await screen.findByText('已保存工作区 AI 模型配置')).toBeInTheDocument()
    expect(core.callsOf('write_agent_config')).toEqual([
      { path: '/w', patch: { useGlobal: true, model: null, provider: null, apiKey: 'sk-1', apiBase: null } },
    ])
  })

  it('drops a read for a scope that is no longer shown, and saves nothing until the read is in', async () => {
    const globalRead = later()
    open({
      read_global_agent_config: globalRead.handler,
      read_agent_config: () => ({ useGlobal: false, model: 'ws-model' }),
    })
    expect(await screen.findByRole('button', { name: '保存' })).toBeDisabled()
    fireEvent.click(screen.getByRole('button', { name: '工作区' }))
    expect(await screen.findByDisplayValue('ws-model')).toBeInTheDocument()
    expect(screen.getByRole('button', { name: '保存' })).toBeEnabled()
    await act(async () => globalRead.answer({ useGlobal: false, model: 'global-model' }))
    expect(screen.getByDisplayValue('ws-model')).toBeInTheDocument()
  })

  it('a save or a connection test that answers after the scope changed leaves the new scope alone', async () => {
    const answers = { model: later(), behavior: later(), test: later() }
    open({
      read_global_agent_config: () => ({ useGlobal: false, model: 'global-model' }),
      read_agent_config: () => ({ useGlobal: false, model: 'ws-model' }),
      write_global_agent_config: answers.model.handler,
      read_global_ai_behavior: () => ({}),
      read_ai_behavior: () => ({ maxTokens: 1024 }),
      write_global_ai_behavior: answers.behavior.handler,
      ai_test_connection: answers.test.handler,
    })
    await screen.findByDisplayValue('global-model')
    fireEvent.click(screen.getByRole('button', { name: '保存' }))
    fireEvent.click(screen.getByRole('button', { name: '工作区' }))
    await screen.findByDisplayValue('ws-model')
    await act(async () => answers.model.answer({ useGlobal: false, model: 'global-model' }))
    expect(await screen.findByText('已保存全局 AI 模型配置')).toBeInTheDocument()
    expect(screen.getByDisplayValue('ws-model')).toBeInTheDocument()

    fireEvent.click(screen.getByRole('button', { name: /AI 行为/ }))
    await waitFor(() => expect(screen.getByRole('button', { name: '保存' })).toBeEnabled())
    fireEvent.click(screen.getByRole('button', { name: '保存' }))
    fireEvent.click(screen.getByRole('button', { name: '测试连接' }))
    fireEvent.click(screen.getByRole('button', { name: '工作区' }))
    await waitFor(() => expect(screen.getByLabelText('Max Tokens')).toHaveValue(1024))
    await act(async () => {
      answers.behavior.answer({ maxTokens: 8192 })
      answers.test.answer({ ok: true, latencyMs: 7, error: null })
    })
    expect(await screen.findByText('已保存全局 AI 行为配置')).toBeInTheDocument()
    expect(screen.getByLabelText('Max Tokens')).toHaveValue(1024)
    expect(screen.queryByText(/✓ 成功/)).toBeNull()
  })

  it('refuses an emptied number field, then tests the connection and shows the core text', async () => {
    const { core } = open({
      read_global_agent_config: () => ({ useGlobal: false }),
      read_global_ai_behavior: () => ({}),
      ai_test_connection: () => ({ ok: false, latencyMs: 12, error: '401 invalid key' }),
    })
    fireEvent.click(screen.getByRole('button', { name: /AI 行为/ }))
    const tokens = await screen.findByLabelText('Max Tokens')
    await waitFor(() => expect(tokens).toHaveValue(4096))
    fireEvent.change(tokens, { target: { value: '' } })
    fireEvent.click(screen.getByRole('button', { name: '保存' }))
    expect(await findToastText('「Max Tokens」不能小于 256。')).toBeInTheDocument()
    fireEvent.click(screen.getByRole('button', { name: '测试连接' }))
    expect(await screen.findByText('✗ 401 invalid key')).toBeInTheDocument()
    expect(await screen.findByText('连接失败: 401 invalid key')).toBeInTheDocument()
    expect(core.names().filter((n) => n.startsWith('write'))).toEqual([])
    expect(core.callsOf('ai_test_connection')).toEqual([{ root: '/w' }])
  })

  it('says why a read or a connection test failed; without a workspace there is no test to run', async () => {
    open({
      read_global_agent_config: () => Promise.reject('磁盘已满'),
      read_global_ai_behavior: () => ({}),
      ai_test_connection: () => Promise.reject('网络不通'),
    })
    expect(await findToastText('读取全局 AI 配置失败: 磁盘已满')).toBeInTheDocument()
    fireEvent.click(screen.getByRole('button', { name: /AI 行为/ }))
    expect(await screen.findByText('单次 LLM 请求超时；超时后降级或报错。')).toBeInTheDocument()
    await waitFor(() => expect(screen.getByLabelText('Max Tokens')).toHaveValue(4096))
    fireEvent.click(screen.getByRole('button', { name: '测试连接' }))
    expect(await findToastText('测试失败: 网络不通')).toBeInTheDocument()
    act(() => useWorkspaceStore.setState({ root: null }))
    expect(screen.getByRole('button', { name: '测试连接' })).toBeDisabled()
  })

  // The address is typed on AI 模型: the connection is tested there, and a service
  // that is down says so where the address can be mended.
  it('tests the connection where the address is typed', async () => {
    const { core } = open({
      read_global_agent_config: () => ({ useGlobal: false, model: 'deepseek-chat', apiBase: 'http://127.0.0.1:9' }),
      ai_test_connection: () => ({ ok: false, latencyMs: 3, error: '请求 http://127.0.0.1:9/chat/completions 失败: 无法连接' }),
    })
    await screen.findByDisplayValue('http://127.0.0.1:9')
    fireEvent.click(screen.getByRole('button', { name: '测试连接' }))
    expect(await screen.findByText('✗ 请求 http://127.0.0.1:9/chat/completions 失败: 无法连接')).toBeInTheDocument()
    expect(await findToastText('连接失败: 请求 http://127.0.0.1:9/chat/completions 失败: 无法连接')).toBeInTheDocument()
    expect(core.callsOf('ai_test_connection')).toEqual([{ root: '/w' }])
  })

  it('Escape closes the overlay, also from inside a field', async () => {
    const { closed } = open({ read_global_agent_config: () => ({ useGlobal: false }) })
    fireEvent.keyDown(await screen.findByLabelText('模型名称'), { key: 'Escape' })
    expect(closed()).toBe(1)
  })
})
