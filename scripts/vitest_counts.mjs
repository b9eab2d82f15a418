// Reads vitest's JSON report and prints "<failed> <total>" for the test summary.
// A test file that never ran (its worker did not start, or it failed to load)
// has no tests in the report: it counts as one failed test, and is named.
// Usage: node scripts/vitest_counts.mjs <report.json> <ui dir> [--reported]
// --reported: the run was of some files only (vitest related): the files expected
// are the ones the report names.
import { readFileSync, readdirSync } from 'node:fs'
import { join, resolve } from 'node:path'

const [reportPath, uiDir, only] = process.argv.slice(2)

// The files vitest is to run: the `include` of ui/vite.config.ts (src/**/*.test.{ts,tsx}).
function testFiles(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    if (e.name === 'node_modules') return []
    const p = join(dir, e.name)
    if (e.isDirectory()) return testFiles(p)
    return /\.test\.tsx?$/.test(e.name) ? [resolve(p)] : []
  })
}

let report = null
try {
  report = JSON.parse(readFileSync(reportPath, 'utf8'))
} catch (e) {
  console.error(`vitest: no readable report (${e.message})`)
}
const results = new Map((report?.testResults ?? []).map((r) => [resolve(r.name), r]))
let failed = report?.numFailedTests ?? 0
let total = report?.numTotalTests ?? 0
const expected = only === '--reported' ? [...results.keys()] : testFiles(join(uiDir, 'src'))
for (const file of expected) {
  const r = results.get(file)
  const failedTests = r ? r.assertionResults.filter((a) => a.status === 'failed').length : 0
  if (r && (r.status === 'passed' || failedTests > 0)) continue
  // Never ran, or failed outside its tests (an import error, a suite hook): one failure.
  console.error(`vitest: FAILED ${file}: ${r ? (r.message || r.status).split('\n')[0] : 'did not run'}`)
  failed += 1
  total += 1
}
// Errors outside any file (an unhandled rejection) fail the run too.
if (report && !report.success && failed === 0) {
  console.error('vitest: the run reported errors outside the tests')
  failed += 1
  total += 1
}
console.log(failed, total)
