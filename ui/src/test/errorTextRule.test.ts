// The lint's rules on one snippet at a time: a toast or panel message that shows a
// raw error text (lint/rawErrorRule.mjs), and state kept at a module's top level.
import { ESLint } from 'eslint'
import { describe, expect, it } from 'vitest'

const eslint = new ESLint({ cwd: process.cwd() })

async function findings(source: string, rule: string, filePath = 'src/views/todo/probe.ts') {
  const [result] = await eslint.lintText(source, { filePath })
  return result.messages.filter((m) => m.ruleId === rule).map((m) => m.message)
}

describe('a raw error shown', () => {
  const cases: [string, string, boolean][] = [
    ['a warning around the whole error text', 'try {} catch (e) { notify.warning(`AI 整理不可用（${errorText(e)}），已用本地标题`) }', true],
    ['a warning around its short form', 'try {} catch (e) { notify.warning(`AI 整理不可用（${shortCause(errorText(e))}）`) }', false],
    ['the sentence helper', "try {} catch (e) { notify.withCause('warning', (c) => `x（${c}）`, errorText(e)) }", false],
    ['an error toast shortens its own text', 'try {} catch (e) { notify.error(`保存失败: ${errorText(e)}`, { cause: e }) }', false],
    ['an error toast with the whole text only behind 复制', 'p.catch((err) => notify.error(t, { copyValue: errorText(err) }))', false],
    ['an error toast with the whole text as its description', 'p.catch((err) => notify.error(t, { description: errorText(err) }))', true],
    ['a caught name in a success toast', 'p.catch((reason) => notify.success(`完成 ${reason}`))', true],
    ['a name of the same spelling not bound to a caught error', 'const reason = 1; notify.success(`完成 ${reason}`)', false],
    ['a message read', 'try {} catch (e) { notify.info(e.message) }', true],
    ['a text made with String()', 'function f(x: unknown) { notify.message(String(x)) }', true],
    ['a panel given the raw text', 'try {} catch (e) { setMessage(errorText(e)) }', true],
    ['a panel of an object given the caught error', 'try {} catch (e) { panel.setError(e) }', true],
    ['a panel given the failure note', 'try {} catch (e) { setMessage(failureNote(e)) }', false],
    ['a panel given its own text', "setMessage('请至少勾选一条建议。')", false],
  ]
  it.each(cases)('%s', async (_, code, flagged) => {
    expect((await findings(code, 'page/raw-error-shown')).length > 0).toBe(flagged)
  })

  it.each<[string, string, boolean]>([
    ["a rejection's text alone", 'try {} catch (e) { notify.error(`保存失败: ${errorText(e)}`) }', true],
    ['the text with its cause', 'try {} catch (e) { notify.error(`保存失败: ${errorText(e)}`, { cause: e }) }', false],
    ["the page's own words", "notify.error('请先输入记录内容。')", false],
  ])('a failure toast made from a rejection hands it over as its cause: %s', async (_, code, flagged) => {
    const messages = await findings(code, 'page/raw-error-shown')
    expect(messages.some((m) => m.includes('cause'))).toBe(flagged)
  })

  it('leaves tests and their helpers alone', async () => {
    const code = 'try {} catch (e) { notify.info(e.message) }'
    expect(await findings(code, 'page/raw-error-shown', 'src/views/todo/probe.test.ts')).toEqual([])
  })
})

describe('state at the top of a module', () => {
  it.each<[string, boolean]>([
    ['let calls = 0', true],
    ['const listeners = new Map<string, number>()', true],
    ['export const queue: string[] = []', true],
    ['const KINDS: ReadonlySet<string> = new Set([])', false],
    ['function f() { let n = 0; return ++n }', false],
  ])('%s in the transport module', async (code, flagged) => {
    expect((await findings(code, 'no-restricted-syntax', 'src/lib/ipc.ts')).length > 0).toBe(flagged)
  })
})
