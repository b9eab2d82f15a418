// No toast and no panel shows an error text as it came: every one goes through the
// one shortening (errorToastText). This reads the page's sources and checks each
// place that shows a message:
//
// - `notify.error(text, options)` shortens `text` itself; its options may hold the
//   whole error only in `copyValue`.
// - `notify.success/info/message/loading/warning(text, options)` show their text as
//   it is: neither the text nor the options (but `copyValue`) may hold a raw error.
//   An error inside such a sentence goes through `notify.withCause` or `shortCause`.
// - A panel's message setter (`setMessage(…)`, `setError(…)`, …) takes no raw error:
//   a failure is handed over as `failureNote(e)`, which the panel shows short.
//
// - A failure toast made from a rejection hands the rejection over as its `cause`
//   (`notify.error(`保存失败: ${errorText(e)}`, { cause: e })`): its kind chooses
//   the toast, and a text alone has none.
//
// A raw error is: a call of `errorText(…)` or `String(…)`, a `.message` read, or a
// name bound by a `catch (name)` clause or a `.catch((name) => …)` handler in the
// same file (used alone or inside `${…}`), unless it is handed to `shortCause(…)`
// or `failureNote(…)`.
import { readdirSync, readFileSync, statSync } from 'node:fs'
import { join, relative, resolve } from 'node:path'
import { describe, expect, it } from 'vitest'

const SRC = resolve(process.cwd(), 'src')

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name)
    if (statSync(path).isDirectory()) return name === 'test' ? [] : sources(path)
    return /\.(ts|tsx)$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : []
  })
}

/** The text between the parenthesis at `open` and its partner (strings and templates skipped over). */
function argumentsAt(code: string, open: number): string {
  let depth = 0
  let quote: string | null = null
  for (let i = open; i < code.length; i++) {
    const c = code[i]
    if (quote) {
      if (c === '\\') i++
      else if (c === quote) quote = null
      else if (quote === '`' && c === '$' && code[i + 1] === '{') {
        // A template's ${…} is code: find its end by nesting.
        const end = argumentsAt(code, i + 1)
        i += end.length + 2
      }
      continue
    }
    if (c === '"' || c === "'" || c === '`') quote = c
    else if ('([{'.includes(c)) depth++
    else if (')]}'.includes(c) && --depth === 0) return code.slice(open + 1, i)
  }
  return code.slice(open + 1)
}

/** The first top-level argument and the rest. */
function splitFirst(args: string): [string, string] {
  let depth = 0
  let quote: string | null = null
  for (let i = 0; i < args.length; i++) {
    const c = args[i]
    if (quote) {
      if (c === '\\') i++
      else if (c === quote) quote = null
      continue
    }
    if (c === '"' || c === "'" || c === '`') quote = c
    else if ('([{'.includes(c)) depth++
    else if (')]}'.includes(c)) depth--
    else if (c === ',' && depth === 0) return [args.slice(0, i), args.slice(i + 1)]
  }
  return [args, '']
}

/** The names a file binds to a caught error. */
function caughtNames(code: string): string[] {
  const names = new Set<string>()
  for (const m of code.matchAll(/catch\s*\(\s*\(?\s*(\w+)/g)) names.add(m[1])
  return [...names]
}

/** Where `text` shows a raw error, or null. */
export function rawError(text: string, caught: readonly string[]): string | null {
  // What the shortening's own helpers are given is shown short.
  const bare = text.replace(/\b(shortCause|failureNote)\((?:[^()]|\([^()]*\))*\)/g, '$1()')
  const found =
    /\berrorText\(/.exec(bare) ?? /\bString\(/.exec(bare) ?? /\.message\b/.exec(bare) ?? caught.map((n) => new RegExp(`(?<![\\w.'"])${n}(?![\\w'"])`).exec(bare)).find(Boolean)
  return found ? found[0] : null
}

/** The options without their `copyValue: …` entry (where the whole text belongs) and their `cause: …` (the rejection itself). */
const withoutCopyValue = (options: string) => options.replace(/(copyValue|cause)\s*:\s*[^,}]*(\([^)]*\))?/g, '')

export type Finding = { where: string; call: string; raw: string }

/** Every place in `code` that shows a raw error, per the rules above. */
export function findRawErrors(code: string, file = 'code'): Finding[] {
  const caught = caughtNames(code)
  const findings: Finding[] = []
  const line = (at: number) => `${file}:${code.slice(0, at).split('\n').length}`
  for (const m of code.matchAll(/\bnotify\.(success|error|info|warning|loading|message)\(/g)) {
    const open = m.index + m[0].length - 1
    const [text, options] = splitFirst(argumentsAt(code, open))
    const shown = m[1] === 'error' ? withoutCopyValue(options) : text + withoutCopyValue(options)
    const raw = rawError(shown, caught)
    if (raw) findings.push({ where: line(m.index), call: `notify.${m[1]}`, raw })
  }
  for (const m of code.matchAll(/\bset(?:Message|Error|Note|Failure)\(/g)) {
    const raw = rawError(argumentsAt(code, m.index + m[0].length - 1), caught)
    if (raw) findings.push({ where: line(m.index), call: m[0].slice(0, -1), raw })
  }
  return findings
}

/** Every failure toast in `code` whose text is made from a rejection but which does not hand it over as its cause. */
export function failuresWithoutCause(code: string, file = 'code'): Finding[] {
  const caught = caughtNames(code)
  const findings: Finding[] = []
  const line = (at: number) => `${file}:${code.slice(0, at).split('\n').length}`
  for (const m of code.matchAll(/\bnotify\.error\(/g)) {
    const [text, options] = splitFirst(argumentsAt(code, m.index + m[0].length - 1))
    const raw = rawError(text, caught)
    if (raw && !/\bcause\s*:/.test(options)) findings.push({ where: line(m.index), call: 'notify.error', raw })
  }
  return findings
}

describe('what the checker calls a failure toast without its cause', () => {
  const cases: [string, string, boolean][] = [
    ['a rejection\'s text alone', 'try {} catch (e) { notify.error(`保存失败: ${errorText(e)}`) }', true],
    ['the text with its cause', 'try {} catch (e) { notify.error(`保存失败: ${errorText(e)}`, { cause: e }) }', false],
    ['the page\'s own words', "notify.error('请先输入记录内容。')", false],
  ]
  it.each(cases)('%s', (_, code, flagged) => {
    expect(failuresWithoutCause(code).length > 0).toBe(flagged)
  })
})

describe('what the checker calls a raw error', () => {
  const cases: [string, string, boolean][] = [
    ['a warning around the whole error text', 'try {} catch (e) { notify.warning(`AI 整理不可用（${errorText(e)}），已用本地标题`) }', true],
    ['a warning around its short form', 'try {} catch (e) { notify.warning(`AI 整理不可用（${shortCause(errorText(e))}）`) }', false],
    ['the sentence helper', "try {} catch (e) { notify.withCause('warning', (c) => `x（${c}）`, errorText(e)) }", false],
    ['an error toast shortens its own text', 'try {} catch (e) { notify.error(`保存失败: ${errorText(e)}`) }', false],
    ['an error toast with the whole text only behind 复制', 'p.catch((err) => notify.error(t, { copyValue: errorText(err) }))', false],
    ['an error toast with the whole text as its description', 'p.catch((err) => notify.error(t, { description: errorText(err) }))', true],
    ['a caught name in a success toast', 'p.catch((reason) => notify.success(`完成 ${reason}`))', true],
    ['a message read', 'try {} catch (e) { notify.info(e.message) }', true],
    ['a panel given the raw text', 'try {} catch (e) { setMessage(errorText(e)) }', true],
    ['a panel given the failure note', 'try {} catch (e) { setMessage(failureNote(e)) }', false],
    ['a panel given its own text', "setMessage('请至少勾选一条建议。')", false],
  ]
  it.each(cases)('%s', (_, code, flagged) => {
    expect(findRawErrors(code).length > 0).toBe(flagged)
  })
})

describe('the page', () => {
  const files = sources(SRC)

  it('reads the sources that show messages', () => {
    const names = files.map((f) => relative(SRC, f))
    expect(names).toEqual(expect.arrayContaining(['stores/draftStore.ts', 'views/ai/ClassifyPanel.tsx', 'stores/mutation.ts']))
  })

  it('shows no raw error text in any toast or panel message', () => {
    const findings = files.flatMap((f) => findRawErrors(readFileSync(f, 'utf8'), relative(SRC, f)))
    expect(findings).toEqual([])
  })

  it('hands every rejection a failure toast is made from over as its cause', () => {
    const findings = files.flatMap((f) => failuresWithoutCause(readFileSync(f, 'utf8'), relative(SRC, f)))
    expect(findings).toEqual([])
  })
})
