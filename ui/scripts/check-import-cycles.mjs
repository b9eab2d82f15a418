// Fails when the page's source modules import each other in a circle (tests and
// the test helpers left out). ESLint's folder rule keeps imports pointing down
// between folders; this keeps each folder free of circles too. Static and dynamic
// imports both count, type-only ones too: a circle of types is still a circle of
// modules that can only be understood together.
//
//   node scripts/check-import-cycles.mjs      prints each circle and exits 1
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs'
import { dirname, join, relative, resolve } from 'node:path'

const src = resolve(import.meta.dirname, '../src')
const EXTENSIONS = ['.ts', '.tsx']
const isTest = (file) => /\.test\.tsx?$/.test(file) || relative(src, file).startsWith('test/')

function sources(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name)
    if (statSync(path).isDirectory()) return sources(path)
    return EXTENSIONS.some((e) => name.endsWith(e)) && !name.endsWith('.d.ts') && !isTest(path) ? [path] : []
  })
}

function resolveImport(from, specifier) {
  let base
  if (specifier.startsWith('@/')) base = join(src, specifier.slice(2))
  else if (specifier.startsWith('.')) base = resolve(dirname(from), specifier)
  else return null
  for (const candidate of [base, ...EXTENSIONS.map((e) => base + e), ...EXTENSIONS.map((e) => join(base, 'index' + e))]) {
    if (existsSync(candidate) && statSync(candidate).isFile()) return candidate
  }
  return null
}

const IMPORT = /(?:^|[\s;])(?:import|export)\s[^'"]*?from\s*['"]([^'"]+)['"]|import\(\s*['"]([^'"]+)['"]\s*\)|^import\s+['"]([^'"]+)['"]/gm
const files = sources(src)
const edges = new Map(
  files.map((file) => {
    const text = readFileSync(file, 'utf8')
    const targets = new Set()
    for (const m of text.matchAll(IMPORT)) {
      const target = resolveImport(file, m[1] ?? m[2] ?? m[3])
      if (target && !isTest(target)) targets.add(target)
    }
    return [file, [...targets]]
  }),
)

// Tarjan's strongly connected components: every component of more than one
// module (or a module importing itself) is a circle.
let counter = 0
const index = new Map()
const low = new Map()
const stack = []
const onStack = new Set()
const circles = []
function visit(v) {
  index.set(v, counter)
  low.set(v, counter++)
  stack.push(v)
  onStack.add(v)
  for (const w of edges.get(v) ?? []) {
    if (!index.has(w)) {
      visit(w)
      low.set(v, Math.min(low.get(v), low.get(w)))
    } else if (onStack.has(w)) low.set(v, Math.min(low.get(v), index.get(w)))
  }
  if (low.get(v) !== index.get(v)) return
  const component = []
  let w
  do {
    w = stack.pop()
    onStack.delete(w)
    component.push(w)
  } while (w !== v)
  if (component.length > 1 || (edges.get(v) ?? []).includes(v)) circles.push(component)
}
for (const file of files) if (!index.has(file)) visit(file)

if (circles.length > 0) {
  for (const c of circles) console.error(`import circle: ${c.map((f) => relative(src, f)).sort().join(', ')}`)
  process.exit(1)
}
console.log(`no import circles among ${files.length} modules`)
