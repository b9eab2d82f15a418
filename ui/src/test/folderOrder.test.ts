// The lint's folder order (eslint.config.js) on one import at a time: an import
// that reaches a folder above, by its @/ path or by a relative path, is refused.
import { ESLint } from 'eslint'
import { describe, expect, it } from 'vitest'

const eslint = new ESLint({ cwd: process.cwd() })

async function refusals(filePath: string, source: string) {
  const [result] = await eslint.lintText(`${source}\nvoid x\n`, { filePath })
  return result.messages.filter((m) => m.ruleId === 'no-restricted-imports').map((m) => m.message)
}

describe('folder order', () => {
  it.each([
    ['src/lib/probe.ts', "import x from '@/stores/navStore'"],
    ['src/lib/probe.ts', "import x from '../stores/navStore'"],
    ['src/lib/probe.ts', "import x from './../stores/navStore'"],
    ['src/lib/probe.ts', "import x from './sub/../../stores/navStore'"],
    ['src/lib/probe.ts', "import x from '..'"],
    ['src/components/probe.ts', "export { default as x } from '../views/pageEntry'"],
    ['src/stores/probe.ts', "import x from '@/views/pageEntry'"],
  ])('%s refuses %s', async (file, source) => {
    expect(await refusals(file, source)).toHaveLength(1)
  })

  it.each([
    ['src/lib/probe.ts', "import x from './ipc'"],
    ['src/stores/probe.ts', "import x from '@/lib/ipc'"],
    ['src/lib/probe.ts', "import x from './..ipc'"],
  ])('%s allows %s', async (file, source) => {
    expect(await refusals(file, source)).toEqual([])
  })
})

describe("the window's transport", () => {
  it.each([
    ['src/app/probe.ts', "import { windowTransport as x } from '@/lib/ipc'"],
    ['src/views/todo/probe.ts', "import { windowTransport as x } from '@/lib/ipc'"],
    ['src/stores/probe.ts', "import { windowTransport as x } from '@/lib/ipc'"],
    ['src/components/probe.ts', "import { invoke as x } from '@/lib/ipc'"],
    ['src/lib/probe.ts', "import { listen as x } from './ipc'"],
    ['src/views/probe.ts', "import { emit as x } from '@/lib/ipc'"],
  ])('%s refuses %s', async (file, source) => {
    expect(await refusals(file, source)).toHaveLength(1)
  })

  it.each([
    ['src/main.tsx', "import { windowTransport as x } from './lib/ipc'"],
    ['src/app/probe.ts', "import { useTransport as x } from '@/lib/ipc'"],
    ['src/app/probe.ts', "import x from '@/views/pageEntry'"],
    ['src/views/todo/probe.ts', "import { type Transport as x } from '@/lib/ipc'"],
  ])('%s allows %s', async (file, source) => {
    expect(await refusals(file, source)).toEqual([])
  })
})
