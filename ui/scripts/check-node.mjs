// Run before the page's npm scripts (build, lint, dev, test): stops at once, saying
// what to do, when `node` is older than package.json's engines field allows,
// instead of failing later inside a tool with an import error. Written for old
// Node versions too.
import { readFileSync } from 'node:fs'

const wanted = JSON.parse(readFileSync(new URL('../package.json', import.meta.url), 'utf8')).engines.node
const [wantMajor, wantMinor] = /(\d+)\.(\d+)/.exec(wanted).slice(1).map(Number)
const [major, minor] = process.versions.node.split('.').map(Number)
if (major < wantMajor || (major === wantMajor && minor < wantMinor)) {
  console.error(
    `ui: this Node is ${process.version}; the web UI needs Node ${wanted}.\n` +
      'ui: from the checkout, run `source scripts/node.sh` (it puts the Node 20 that scripts/setup.sh\n' +
      'ui: installs first on PATH; run scripts/setup.sh first if it is not there yet), then run this again.',
  )
  process.exit(1)
}
