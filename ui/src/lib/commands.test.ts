import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import { mockCore } from '@/test/mockCore'
import listed from './commands.json'
import { argsFor, commands, COMMAND_KEYS, type CommandName } from './commands'
import pkg from '../../package.json'

describe('command wrappers', () => {
  it('every listed command has a wrapper and nothing else does', () => {
    expect(Object.keys(commands).sort()).toEqual(Object.keys(listed.commands).sort())
  })

  // Each wrapper maps its positional parameters onto the listed keys, in order.
  it.each(Object.entries(COMMAND_KEYS))('%s sends exactly its keys', async (name, keys) => {
    const core = mockCore({ [name]: () => null })
    const params = keys.map((k, i) => `${k}-${i}`)
    const fn = commands[name as CommandName] as (...p: unknown[]) => Promise<unknown>
    await fn(...params)
    expect(core.calls).toEqual([{ cmd: name, args: Object.fromEntries(keys.map((k, i) => [k, params[i]])) }])
  })

  it('leaves out a key whose parameter is not given', async () => {
    const core = mockCore({ add_todo: () => [], save_record: () => null })
    await commands.add_todo('/w', 'Title')
    await commands.add_todo('/w', 'Title', '')
    await commands.save_record('/w', { title: 't' })
    await commands.save_record('/w', { title: 't' }, true)
    expect(core.calls.map((c) => c.args)).toEqual([
      { root: '/w', title: 'Title' },
      { root: '/w', title: 'Title', content: '' },
      { root: '/w', record: { title: 't' } },
      { root: '/w', record: { title: 't' }, skipClearDraft: true },
    ])
    expect(argsFor(['a', 'b'], [null, undefined])).toEqual({ a: null })
  })

  it('returns the rejection unchanged', async () => {
    mockCore({ open_workspace: () => Promise.reject('路径不存在: /nope') })
    await expect(commands.open_workspace('/nope')).rejects.toBe('路径不存在: /nope')
  })
})

describe('package version', () => {
  it('is the version the build gives the program', () => {
    const cmake = readFileSync(resolve(process.cwd(), '../CMakeLists.txt'), 'utf8')
    const version = /project\(tesselog VERSION (\d+\.\d+\.\d+)/.exec(cmake)?.[1]
    expect(version).toBeDefined()
    expect(pkg.version).toBe(version)
  })
})
