// The record editor's actions on its store: saving in each mode, the order of the
// draft's writes, organising, deleting, and answers that come after the editor
// moved on.
import { waitFor } from '@/test/render'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mockCore, type Handler, testTransport } from '@/test/mockCore'
import { captureToasts, type Toast } from '@/test/toasts'
import { localDate } from '@/lib/dates'
import { useNavStore } from '@/stores/navStore'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { newDraftStore } from '@/test/draftStore'
import type { DraftStore } from '@/stores/draftStore'
import { clearDraftNow } from './clearDraft'
import { deleteEditedRecord } from './deleteRecord'
import { DRAFT_REWRITE_DELAY_MS } from './draftWrites'
import { editRecord } from './editRecord'
import { loadDraft } from './loadDraft'
import { organizeRecord } from './organizeRecord'
import { resetEditor } from './resetEditor'
import { saveEditorRecord } from './saveRecord'
import { setRecordDate } from './setRecordDate'
import { startAddForDate } from './startAddForDate'
import { typeDraft } from './typeDraft'

// The test's own transport, which mockCore answers.
const T = testTransport

const ROOT = '/w/a'
let useDraftStore: DraftStore
const store = () => useDraftStore.getState()

const stored = {
  date: '2025-03-04',
  time: '09:30',
  title: '评审',
  content: '完成了接口评审',
  ratings: { initiative: 3, focus: 4, persistence: 0, affect: 0, reflection: 1 },
  goal: '科研项目',
  topics: ['接口', '评审'],
  filename: '2025-03-04-评审.md',
}

function core(extra: Record<string, Handler> = {}) {
  return mockCore({
    read_draft: () => '今天的草稿',
    write_draft: () => null,
    clear_draft: () => null,
    read_record: () => stored,
    save_record: (a) => ({ ...(a.record as object), filename: 'saved.md' }),
    delete_record: () => null,
    ...extra,
  })
}

/** A handler whose answers the test releases one by one. */
function gate() {
  const waiting: { args: Record<string, unknown>; release: (v?: unknown) => void; fail: (e: unknown) => void }[] = []
  const handler: Handler = (args) =>
    new Promise((release, fail) => {
      waiting.push({ args, release, fail })
    })
  return { handler, waiting }
}

let toasts: Toast[]

beforeEach(() => {
  useDraftStore = newDraftStore()
  useWorkspaceStore.setState({ ...useWorkspaceStore.getInitialState(), root: ROOT })
  useNavStore.setState(useNavStore.getInitialState())
  toasts = captureToasts()
})
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('saving, per mode', () => {
  it('new-today: no skipClearDraft key, no separate clear_draft, empty text afterwards', async () => {
    const c = core()
    await loadDraft(T, useDraftStore, ROOT)
    typeDraft(T, useDraftStore, null, '  完成了接口评审。整理纪要  ')
    store().setGoal('科研项目')
    const saved = await saveEditorRecord(T, useDraftStore, ROOT)
    const [args] = c.callsOf('save_record')
    expect(Object.keys(args)).toEqual(['root', 'record'])
    const record = args.record as Record<string, unknown>
    expect(Object.keys(record)).toEqual(['date', 'time', 'title', 'content', 'ratings', 'goal', 'topics', 'filename'])
    expect(record).toMatchObject({ date: localDate(), title: '完成了接口评审', content: '完成了接口评审。整理纪要', goal: '科研项目', filename: '' })
    expect(saved?.filename).toBe('saved.md')
    expect(c.names()).not.toContain('clear_draft')
    expect(store().draft).toBe('')
    expect(useWorkspaceStore.getState().dataVersion).toBe(1)
    expect(toasts).toEqual([{ kind: 'success', text: '已保存记录' }])
  })

  it('edit: sends the stored topics back, keeps the draft and shows it again', async () => {
    const c = core()
    await editRecord(T, useDraftStore, ROOT, stored.filename)
    expect(store().topics).toEqual(['接口', '评审'])
    typeDraft(T, useDraftStore, null, '完成了接口评审，补充用例')
    await saveEditorRecord(T, useDraftStore, ROOT)
    await waitFor(() => expect(store().draft).toBe('今天的草稿'))
    const [args] = c.callsOf('save_record')
    expect(args.skipClearDraft).toBe(true)
    expect(args.record).toEqual({ ...stored, content: '完成了接口评审，补充用例' })
    expect(store().editTargetFilename).toBeNull()
    expect(toasts).toEqual([{ kind: 'success', text: '已更新记录' }])
  })

  it.each([
    ['begun by 添加', true, true],
    ['begun by changing the date of the draft', false, false],
  ])('add-for-date %s', async (_, byStart, skip) => {
    const c = core()
    if (byStart) startAddForDate(useDraftStore, '2025-03-01')
    else {
      await loadDraft(T, useDraftStore, ROOT)
      setRecordDate(T, useDraftStore, '2025-03-01')
    }
    store().setNewRecordTime('')
    typeDraft(T, useDraftStore, null, '补记的内容')
    await saveEditorRecord(T, useDraftStore, ROOT)
    const [args] = c.callsOf('save_record')
    expect(args.skipClearDraft).toBe(skip)
    expect(args.record).toMatchObject({ date: '2025-03-01', title: '补记的内容' })
    // An empty time field saves the time of saving.
    expect((args.record as { time: string }).time).toMatch(/^\d\d:\d\d$/)
    expect(useNavStore.getState().pageParams.calendarFocusDate).toBe('2025-03-01')
    expect(c.names()).not.toContain('clear_draft')
  })

  it('a rejected save keeps text and mode and shows 保存失败', async () => {
    core({ save_record: () => Promise.reject('磁盘已满') })
    await editRecord(T, useDraftStore, ROOT, stored.filename)
    typeDraft(T, useDraftStore, null, '改过的内容')
    expect(await saveEditorRecord(T, useDraftStore, ROOT)).toBeNull()
    expect(store()).toMatchObject({ draft: '改过的内容', editTargetFilename: stored.filename, saving: false })
    expect(toasts).toEqual([{ kind: 'error', text: '保存失败: 磁盘已满' }])
  })

  it('edit sends the text as read, blanks at the start and end of lines included; new records are trimmed', async () => {
    const body = '  leading spaces\n\n\ttabs\t\n\n\n trailing   '
    const c = core({ read_record: () => ({ ...stored, content: body }) })
    await editRecord(T, useDraftStore, ROOT, stored.filename)
    await saveEditorRecord(T, useDraftStore, ROOT)
    // Blank lines around the text are dropped (the file's reader drops them too); nothing else.
    await editRecord(T, useDraftStore, ROOT, stored.filename)
    typeDraft(T, useDraftStore, null, `\n \n${body.replace('tabs', 'TABS')}\n  \n`)
    await saveEditorRecord(T, useDraftStore, ROOT)
    typeDraft(T, useDraftStore, null, `\n${body}\n`)
    await saveEditorRecord(T, useDraftStore, ROOT)
    expect(c.callsOf('save_record').map((a) => (a.record as { content: string }).content)).toEqual([
      body,
      body.replace('tabs', 'TABS'),
      body.trim(),
    ])
  })

  it('a rejected save writes the newest text back to the draft', async () => {
    // "a" is being written when "ab" is typed; the save drops the queued "ab".
    const writes = gate()
    const c = core({ write_draft: writes.handler, save_record: () => Promise.reject('写入日记文件失败: 只读') })
    await loadDraft(T, useDraftStore, ROOT)
    typeDraft(T, useDraftStore, ROOT, 'a')
    typeDraft(T, useDraftStore, ROOT, 'ab')
    const saving = saveEditorRecord(T, useDraftStore, ROOT)
    await waitFor(() => expect(writes.waiting).toHaveLength(1))
    writes.waiting[0].release(null)
    expect(await saving).toBeNull()
    await waitFor(() => expect(writes.waiting).toHaveLength(2))
    writes.waiting[1].release(null)
    expect(c.names().filter((n) => n !== 'read_draft')).toEqual(['write_draft', 'save_record', 'write_draft'])
    expect(c.callsOf('write_draft').map((a) => a.content)).toEqual(['a', 'ab'])
    expect(store().draft).toBe('ab')
    expect(toasts).toEqual([{ kind: 'error', text: '保存失败: 写入日记文件失败: 只读' }])
  })

  it('a blank text is not saved', async () => {
    const c = core()
    typeDraft(T, useDraftStore, null, '  \n ')
    expect(await saveEditorRecord(T, useDraftStore, ROOT)).toBeNull()
    expect(c.names()).not.toContain('save_record')
    expect(toasts).toEqual([{ kind: 'error', text: '请先输入记录内容。' }])
  })
})

/** Timers the test runs by hand: `fire` runs the delayed writes that are due. */
function handTimers() {
  const due = new Map<number, () => void>()
  let next = 0
  const timers = {
    setTimeout: (run: () => void) => {
      due.set(++next, run)
      return next
    },
    clearTimeout: (id: unknown) => void due.delete(id as number),
  }
  const fire = () => {
    const runs = [...due.values()]
    due.clear()
    runs.forEach((run) => run())
  }
  return { timers, fire, waiting: () => due.size }
}

describe('draft writes', () => {
  it('new-today writes on each change and once more 800 ms after the last; never before the draft is read, never what was read', async () => {
    vi.useFakeTimers()
    const c = core()
    typeDraft(T, useDraftStore, ROOT, 'x')
    expect(store().draftLoaded).toBe(false)
    await vi.advanceTimersByTimeAsync(DRAFT_REWRITE_DELAY_MS * 2)
    expect(c.names()).not.toContain('write_draft')

    // Opening a workspace reads its draft and writes nothing back.
    await loadDraft(T, useDraftStore, ROOT)
    await vi.advanceTimersByTimeAsync(DRAFT_REWRITE_DELAY_MS * 2)
    expect(c.names()).not.toContain('write_draft')
    for (const text of ['a', 'ab', 'abc']) {
      typeDraft(T, useDraftStore, ROOT, text)
      await vi.advanceTimersByTimeAsync(300)
    }
    expect(c.callsOf('write_draft').map((a) => a.content)).toEqual(['a', 'ab', 'abc'])
    await vi.advanceTimersByTimeAsync(DRAFT_REWRITE_DELAY_MS)
    expect(c.callsOf('write_draft').map((a) => a.content)).toEqual(['a', 'ab', 'abc', 'abc'])
  })

  it('edit and add-for-date never write the draft, even when given the root; a reset never leads to a write', async () => {
    vi.useFakeTimers()
    const c = core()
    await loadDraft(T, useDraftStore, ROOT)
    await editRecord(T, useDraftStore, ROOT, stored.filename)
    typeDraft(T, useDraftStore, ROOT, 'edited')
    expect(store().draft).toBe('edited')
    startAddForDate(useDraftStore, '2025-03-01')
    typeDraft(T, useDraftStore, ROOT, 'back-filled')
    resetEditor(useDraftStore)
    await vi.advanceTimersByTimeAsync(DRAFT_REWRITE_DELAY_MS * 3)
    expect(c.names()).not.toContain('write_draft')
  })

  it('one write in flight, the newest text queued behind it', async () => {
    const writes = gate()
    const c = core({ write_draft: writes.handler })
    await loadDraft(T, useDraftStore, ROOT)
    typeDraft(T, useDraftStore, ROOT, 'a')
    typeDraft(T, useDraftStore, ROOT, 'ab')
    typeDraft(T, useDraftStore, ROOT, 'abc')
    await waitFor(() => expect(writes.waiting).toHaveLength(1))
    writes.waiting[0].release(null)
    await waitFor(() => expect(writes.waiting).toHaveLength(2))
    writes.waiting[1].release(null)
    expect(c.callsOf('write_draft').map((a) => a.content)).toEqual(['a', 'abc'])
  })

  it('a save waits for the write in flight and drops the queued one, so the removed draft stays removed', async () => {
    const writes = gate()
    const c = core({ write_draft: writes.handler })
    await loadDraft(T, useDraftStore, ROOT)
    typeDraft(T, useDraftStore, ROOT, 'a')
    typeDraft(T, useDraftStore, ROOT, 'ab')
    const saving = saveEditorRecord(T, useDraftStore, ROOT)
    await waitFor(() => expect(writes.waiting).toHaveLength(1))
    expect(c.names()).not.toContain('save_record')
    writes.waiting[0].release(null)
    await saving
    expect(c.names().filter((n) => n === 'write_draft' || n === 'save_record')).toEqual(['write_draft', 'save_record'])
    expect(c.callsOf('save_record')[0].record).toMatchObject({ content: 'ab' })
  })
})

describe('清空', () => {
  it('waits for the write in flight and drops the queued one, so the cleared draft stays cleared', async () => {
    vi.useFakeTimers()
    const writes = gate()
    const c = core({ write_draft: writes.handler })
    await loadDraft(T, useDraftStore, ROOT)
    typeDraft(T, useDraftStore, ROOT, 'xy') // in flight (waiting on the workspace lock)
    typeDraft(T, useDraftStore, ROOT, 'xyz') // queued behind it
    const clearing = clearDraftNow(T, useDraftStore, ROOT)
    expect(store().draft).toBe('')
    await vi.advanceTimersByTimeAsync(DRAFT_REWRITE_DELAY_MS * 2)
    expect(c.names()).not.toContain('clear_draft')
    writes.waiting[0].release(null)
    await clearing
    await vi.advanceTimersByTimeAsync(DRAFT_REWRITE_DELAY_MS * 2)
    expect(c.names().filter((n) => n !== 'read_draft')).toEqual(['write_draft', 'clear_draft'])
    expect(writes.waiting).toHaveLength(1)
  })

  it('a text typed while the draft is being cleared is written once the clear is done', async () => {
    const clears = gate()
    const c = core({ clear_draft: clears.handler })
    await loadDraft(T, useDraftStore, ROOT)
    const clearing = clearDraftNow(T, useDraftStore, ROOT)
    await waitFor(() => expect(clears.waiting).toHaveLength(1))
    typeDraft(T, useDraftStore, ROOT, '新的')
    expect(c.names()).not.toContain('write_draft')
    clears.waiting[0].release(null)
    await clearing
    expect(c.names().filter((n) => n !== 'read_draft')).toEqual(['clear_draft', 'write_draft'])
    expect(c.callsOf('write_draft')).toEqual([{ root: ROOT, content: '新的' }])
  })
})

describe('a failing draft write', () => {
  it('is told once per run of failures, and the next change tries again', async () => {
    // The delayed write waits for a clock no one runs: only the changes write.
    useDraftStore = newDraftStore(handTimers().timers)
    let fail = true
    const c = core({ write_draft: () => (fail ? Promise.reject('malformed message: parse error') : null) })
    await loadDraft(T, useDraftStore, ROOT)
    typeDraft(T, useDraftStore, ROOT, 'a')
    await waitFor(() => expect(c.callsOf('write_draft')).toHaveLength(1))
    typeDraft(T, useDraftStore, ROOT, 'ab')
    await waitFor(() => expect(c.callsOf('write_draft')).toHaveLength(2))
    await waitFor(() => expect(toasts).toHaveLength(1))
    fail = false
    typeDraft(T, useDraftStore, ROOT, 'abc')
    await waitFor(() => expect(c.callsOf('write_draft')).toHaveLength(3))
    fail = true
    typeDraft(T, useDraftStore, ROOT, 'abcd')
    await waitFor(() => expect(toasts).toHaveLength(2))
    expect(c.callsOf('write_draft').map((a) => a.content)).toEqual(['a', 'ab', 'abc', 'abcd'])
    expect(toasts).toEqual([
      { kind: 'error', text: '草稿保存失败（下次修改时重试）: malformed message: parse error' },
      { kind: 'error', text: '草稿保存失败（下次修改时重试）: malformed message: parse error' },
    ])
  })
})

describe('a refused draft write, on a store with its own clock', () => {
  it('is told once; the text stays; the delayed write tries again; a save still goes through and writes nothing after', async () => {
    const clock = handTimers()
    useDraftStore = newDraftStore(clock.timers)
    const c = core({ write_draft: () => Promise.reject('写入草稿失败: 只读文件系统') })
    await loadDraft(T, useDraftStore, ROOT)
    typeDraft(T, useDraftStore, ROOT, '写了一半')
    await waitFor(() => expect(toasts).toHaveLength(1))
    expect(clock.waiting()).toBe(1)
    clock.fire()
    await waitFor(() => expect(c.callsOf('write_draft')).toHaveLength(2))
    expect(store().draft).toBe('写了一半')

    const saved = await saveEditorRecord(T, useDraftStore, ROOT)
    expect(saved?.filename).toBe('saved.md')
    expect(clock.waiting()).toBe(0)
    expect(c.names().filter((n) => n !== 'read_draft')).toEqual(['write_draft', 'write_draft', 'save_record'])
    expect(toasts).toEqual([
      { kind: 'error', text: '草稿保存失败（下次修改时重试）: 写入草稿失败: 只读文件系统' },
      { kind: 'success', text: '已保存记录' },
    ])
  })
})

describe('workspace change', () => {
  it('drops answers for the old workspace and reads the new draft', async () => {
    const reads = gate()
    const records = gate()
    const c = core({ read_draft: reads.handler, read_record: records.handler })
    const oldDraft = loadDraft(T, useDraftStore, ROOT)
    const oldRecord = editRecord(T, useDraftStore, ROOT, stored.filename)
    useWorkspaceStore.setState({ root: '/w/b' })
    expect(store().draftLoaded).toBe(false)
    const newDraft = loadDraft(T, useDraftStore, '/w/b')
    await waitFor(() => expect(reads.waiting).toHaveLength(2))
    reads.waiting[0].release('old text')
    records.waiting[0].release(stored)
    reads.waiting[1].release('new text')
    await Promise.all([oldDraft, oldRecord, newDraft])
    expect(store()).toMatchObject({ draft: 'new text', editTargetFilename: null, draftLoaded: true })
    expect(c.names()).not.toContain('write_draft')
  })

  it('a store let go writes no delayed draft and no longer follows the workspace', async () => {
    // A test's store outlives its test unless let go: its delayed write would land in a later test.
    vi.useFakeTimers()
    const c = core()
    await loadDraft(T, useDraftStore, ROOT)
    typeDraft(T, useDraftStore, ROOT, '写了一半')
    useDraftStore.dispose()
    await vi.advanceTimersByTimeAsync(DRAFT_REWRITE_DELAY_MS * 2)
    expect(c.callsOf('write_draft')).toEqual([{ root: ROOT, content: '写了一半' }])
    useWorkspaceStore.setState({ root: '/w/b' })
    expect(store()).toMatchObject({ draft: '写了一半', draftLoaded: true })
  })
})

describe('organise', () => {
  const reply = { title: '', content: '', ratings: {}, goal: null, suggestedGoal: '建议目标', topics: ['接口'] }

  it('merges: empty title and content keep the typed ones; a null goal takes the suggestion', async () => {
    const c = core({ ai_organize: () => reply })
    typeDraft(T, useDraftStore, null, ' 写了接口文档 ')
    store().setTitle('我的标题')
    await organizeRecord(T, useDraftStore, ROOT)
    expect(c.callsOf('ai_organize')).toEqual([{ root: ROOT, draft: '写了接口文档', userRatings: store().ratings }])
    expect(store()).toMatchObject({ title: '我的标题', draft: ' 写了接口文档 ', goal: '建议目标', topics: ['接口'], organizing: false })
    expect(store().organizeResult).toEqual(reply)
  })

  it('a rejection derives a blank title and warns with the core text', async () => {
    core({ ai_organize: () => Promise.reject('尚未配置 AI 模型') })
    typeDraft(T, useDraftStore, null, '修复了登录问题。然后开会')
    await organizeRecord(T, useDraftStore, ROOT)
    expect(store().title).toBe('修复了登录问题')
    expect(toasts).toEqual([{ kind: 'warning', text: 'AI 整理不可用（尚未配置 AI 模型），已用本地标题，可稍后重新整理。' }])
  })

  it('a reply that arrives after the editor moved on is dropped', async () => {
    const ai = gate()
    core({ ai_organize: ai.handler })
    typeDraft(T, useDraftStore, null, '第一条')
    const run = organizeRecord(T, useDraftStore, ROOT)
    await waitFor(() => expect(ai.waiting).toHaveLength(1))
    await editRecord(T, useDraftStore, ROOT, stored.filename)
    ai.waiting[0].release({ ...reply, title: '迟到的标题', content: '迟到的内容' })
    await run
    expect(store()).toMatchObject({ draft: stored.content, title: stored.title, organizeResult: null, organizing: false })
  })
})

describe('delete', () => {
  it('removes the edited record and shows the draft again', async () => {
    const c = core()
    await editRecord(T, useDraftStore, ROOT, stored.filename)
    expect(await deleteEditedRecord(T, useDraftStore, ROOT)).toBe(true)
    expect(c.callsOf('delete_record')).toEqual([{ root: ROOT, filename: stored.filename }])
    await waitFor(() => expect(store().draft).toBe('今天的草稿'))
    expect(store().editTargetFilename).toBeNull()
    expect(toasts).toEqual([{ kind: 'success', text: '已删除记录' }])
  })

  it('a rejection keeps editing', async () => {
    core({ delete_record: () => Promise.reject('删除日记文件失败: busy') })
    await editRecord(T, useDraftStore, ROOT, stored.filename)
    expect(await deleteEditedRecord(T, useDraftStore, ROOT)).toBe(false)
    expect(store().editTargetFilename).toBe(stored.filename)
    expect(toasts).toEqual([{ kind: 'error', text: '删除失败: 删除日记文件失败: busy' }])
  })
})
