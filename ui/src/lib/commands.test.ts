import { describe, expect, it } from 'vitest'
import { looseTransport, mockCore } from '@/test/mockCore'
import listed from './commands.json'
import { commandsOf, COMMAND_KEYS, pickArgs, type JournalRecord } from './commands'

// Over a transport of the test's own, bound to no workspace: any root may be named.
const commands = commandsOf(looseTransport())

describe('command wrappers', () => {
  it('every command of the contract has a wrapper and nothing else does', () => {
    expect(Object.keys(commands).sort()).toEqual(Object.keys(listed.commands).sort())
  })

  // Each wrapper sends its listed keys, by name, and nothing else.
  it.each(Object.entries(COMMAND_KEYS))('%s sends exactly its keys', async (name, keys) => {
    const core = mockCore({ [name]: () => null })
    const args = Object.fromEntries(keys.map((k, i) => [k, `${k}-${i}`]))
    const fn = (commands as unknown as Record<string, (a: Record<string, unknown>) => Promise<unknown>>)[name]
    await fn({ ...args, notAKey: 1 })
    expect(core.calls).toEqual([{ cmd: name, args }])
  })

  it('leaves out a key whose value is undefined and keeps null and false', async () => {
    const record = { title: 't' } as JournalRecord
    const core = mockCore({ add_todo: () => [], save_record: () => null })
    await commands.add_todo({ root: '/w', title: 'Title' })
    await commands.add_todo({ root: '/w', title: 'Title', content: '' })
    await commands.save_record({ root: '/w', record })
    await commands.save_record({ root: '/w', record, skipClearDraft: false })
    await commands.save_record({ root: '/w', record, skipClearDraft: undefined })
    expect(core.calls.map((c) => c.args)).toEqual([
      { root: '/w', title: 'Title' },
      { root: '/w', title: 'Title', content: '' },
      { root: '/w', record: { title: 't' } },
      { root: '/w', record: { title: 't' }, skipClearDraft: false },
      { root: '/w', record: { title: 't' } },
    ])
    expect(pickArgs(['a', 'b'], { a: null, b: undefined })).toEqual({ a: null })
  })

  it('returns the rejection unchanged', async () => {
    mockCore({ open_workspace: () => Promise.reject('路径不存在: /nope') })
    await expect(commands.open_workspace({ path: '/nope' })).rejects.toMatchObject({ kind: 'unknown', text: '路径不存在: /nope' })
  })
})
