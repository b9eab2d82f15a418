// Browser tests of the page against the real core: builds the page with its test
// transport (dist-testhost/), starts the shared harness (e2e/harness.mjs) and runs
// every e2e/*.e2e.mjs file in name order, or only those named with --only.
//
//   node e2e/run.mjs --host <browser_host binary> [--runner <catchup_runner binary>]
//                    [--chromium /usr/bin/chromium] [--no-build] [--only journal,frame]
//   node e2e/run.mjs --build-only      (builds the test page and stops)
//
// TESSELOG_SCREENS=<folder> keeps screenshots. Prints "N passed, M failed"; exits 1
// on any failure.
import { readdirSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { pathToFileURL } from 'node:url'
import { buildTestPage, scriptArgs, startHarness } from './harness.mjs'

const args = scriptArgs()
const opt = args.opt
const hostBin = opt('--host')
const runnerBin = opt('--runner')
const chromiumPath = opt('--chromium', '/usr/bin/chromium')
const only = opt('--only')?.split(',')
const uiDir = resolve(import.meta.dirname, '..')
const buildOnly = args.has('--build-only')
if (!hostBin && !buildOnly) {
  console.error('usage: run.mjs --host <browser_host> [--chromium <path>] [--no-build] [--only a,b]')
  process.exit(2)
}

buildTestPage(args)
if (buildOnly) process.exit(0)

const files = readdirSync(import.meta.dirname)
  .filter((f) => f.endsWith('.e2e.mjs'))
  .filter((f) => !only || only.includes(f.replace(/\.e2e\.mjs$/, '')))
  .sort()
if (only && files.length !== only.length) {
  console.error(`e2e: no such file: ${only.filter((o) => !files.includes(`${o}.e2e.mjs`)).join(', ')}`)
  process.exit(1)
}

let exitCode = 1
let harness
try {
  harness = await startHarness({
    hostBin,
    chromiumPath,
    distDir: join(uiDir, 'dist-testhost'),
    screens: process.env.TESSELOG_SCREENS,
    runnerBin,
  })
  for (const file of files) {
    console.log(`-- ${file}`)
    const suite = await import(pathToFileURL(join(import.meta.dirname, file)).href)
    harness.fake.reset()
    await suite.default(harness)
  }
  const failed = harness.results.filter(([, ok]) => !ok).length
  console.log(`${harness.results.length - failed} passed, ${failed} failed`)
  exitCode = failed === 0 && harness.results.length > 0 ? 0 : 1
} catch (e) {
  console.error(`e2e: ${e?.stack ?? e}`)
} finally {
  await harness?.cleanup()
}
process.exit(exitCode)
