// Tests per group of one ctest run, for scripts/test.sh.
//
//   node scripts/ctest_groups.mjs <tree> <tests.json> <junit.xml> <group,group,...>
//
// <tests.json> is `ctest --show-only=json-v1` (each test's LABELS name its group),
// <junit.xml> is the run's `--output-junit` report. Prints one line per group: how
// many tests ran, failed and were skipped. Each listed group must have run at least
// one test, and a skipped test counts as failed: every tool the tests need is
// installed, so a test that did not run hid a fault. The last line is
// "<failed> <total>" for the run's summary.
import { readFileSync } from 'node:fs'

const [tree, listFile, junitFile, groupList] = process.argv.slice(2)
if (!groupList) {
  console.error('usage: ctest_groups.mjs <tree> <tests.json> <junit.xml> <group,...>')
  process.exit(2)
}
const groups = groupList.split(',')

const groupOf = new Map()
for (const test of JSON.parse(readFileSync(listFile, 'utf8')).tests ?? []) {
  const labels = test.properties?.find((p) => p.name === 'LABELS')?.value ?? []
  groupOf.set(test.name, labels.find((l) => groups.includes(l)) ?? labels[0] ?? 'other')
}

const unescape = (s) =>
  s.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&apos;/g, "'").replace(/&amp;/g, '&')
const counts = new Map(groups.map((g) => [g, { ran: 0, failed: 0, skipped: 0 }]))
const xml = readFileSync(junitFile, 'utf8')
for (const m of xml.matchAll(/<testcase\b([^>]*)>/g)) {
  const name = unescape(/\bname="([^"]*)"/.exec(m[1])?.[1] ?? '')
  const status = /\bstatus="([^"]*)"/.exec(m[1])?.[1] ?? ''
  const group = groupOf.get(name) ?? 'other'
  if (!counts.has(group)) counts.set(group, { ran: 0, failed: 0, skipped: 0 })
  const c = counts.get(group)
  if (status === 'run') c.ran++
  else if (status === 'fail') { c.ran++; c.failed++ }
  else c.skipped++
}

let failed = 0
let total = 0
for (const [group, c] of counts) {
  const none = groups.includes(group) && c.ran === 0
  const line = `${`${tree} ${group}`.padEnd(24)} ${String(c.ran).padStart(5)} ran, ${c.failed} failed` +
    (c.skipped ? `, ${c.skipped} skipped` : '') + (none ? '  (ran none)' : '')
  console.log(line)
  failed += c.failed + c.skipped + (none ? 1 : 0)
  total += c.ran + c.skipped + (none ? 1 : 0)
}
console.log(`${failed} ${total}`)
