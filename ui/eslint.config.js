// Lint of the page's sources: the TypeScript rules, React's hooks rules, and the
// order of the source folders.
import { readdirSync } from 'node:fs'
import js from '@eslint/js'
import globals from 'globals'
import reactHooks from 'eslint-plugin-react-hooks'
import tseslint from 'typescript-eslint'
import rawErrorRule from './lint/rawErrorRule.mjs'

// The source folders from the bottom up: a folder imports only from the folders
// below it (and itself). lib holds plain helpers and the core's transport;
// components the owned primitives and shared parts; stores the app-wide state and
// the workspace-bound hooks built on it; views the features (one folder per page:
// its store, actions and views); app the frame that puts them together.
// Tests and src/test (the test helpers) may wire up any of them.
const LAYERS = ['lib', 'components', 'stores', 'views', 'app']
const LAYER_ORDER = 'lib ← components ← stores ← views ← app'
// Feature folders every page may use besides its own.
const SHARED_FEATURES = ['ai']
const FEATURES = readdirSync(new URL('./src/views', import.meta.url), { withFileTypes: true })
  .filter((d) => d.isDirectory())
  .map((d) => d.name)
const TESTS = ['src/**/*.test.{ts,tsx}', 'src/test/**']

const above = (layer) => LAYERS.slice(LAYERS.indexOf(layer) + 1)
const layerPatterns = (layer) => [
  ...above(layer).map((up) => ({
    group: [`@/${up}`, `@/${up}/**`],
    message: `${layer}/ may not import ${up}/ (folder order: ${LAYER_ORDER}).`,
  })),
  // Any path with a ".." segment ('../x', './../x', './a/../../x') leaves the folder.
  { regex: '(^|/)\\.\\.(/|$)', message: 'Import another folder through its @/ path, so the folder order can be checked.' },
]
// Every call of the page goes over the transport handed down (`useTransport()` in a
// component, the `transport` parameter of an action); only the page's entry takes
// the window's own. The names that would reach past it are refused everywhere else.
const TRANSPORT_MESSAGE =
  "Call over the transport handed down (useTransport() in a component, an action's transport parameter); only the page's entry takes the window's."
const transportPaths = ['@/lib/ipc', './ipc'].map((name) => ({
  name,
  importNames: ['windowTransport', 'invoke', 'listen', 'emit'],
  message: TRANSPORT_MESSAGE,
}))
const importRule = (patterns) => ({ 'no-restricted-imports': ['error', { patterns, paths: transportPaths }] })

const folderOrder = [
  // The frame has no folder above it to keep out, only the window's transport.
  { files: ['src/app/**/*.{ts,tsx}'], ignores: TESTS, rules: importRule([]) },
  ...LAYERS.filter((l) => l !== 'views' && l !== 'app').map((layer) => ({
    files: [`src/${layer}/**/*.{ts,tsx}`],
    ignores: TESTS,
    rules: importRule(layerPatterns(layer)),
  })),
  { files: ['src/views/*.{ts,tsx}'], ignores: TESTS, rules: importRule(layerPatterns('views')) },
  // A page reaches another page only through the shared feature folders.
  ...FEATURES.map((feature) => ({
    files: [`src/views/${feature}/**/*.{ts,tsx}`],
    ignores: TESTS,
    rules: importRule([
      ...layerPatterns('views'),
      {
        regex: `^@/views/(?!(${[feature, ...SHARED_FEATURES].join('|')})/|pageEntry$)`,
        message: `views/${feature}/ may use only its own folder, the shared ${SHARED_FEATURES.join(', ')} folder and views/pageEntry; move shared parts to components/.`,
      },
    ]),
  })),
]

// No module of the page keeps state at its top level: state lives in a store, or in
// an instance its owner makes (a factory call) and hands down. A top-level `let` or
// `var`, or a top-level container made empty or mutable, is refused; a table that
// never changes is typed readonly (ReadonlySet, ReadonlyMap, `readonly T[]`). Tests and their helpers (each
// test file runs in its own module instance) are left out.
const TOP = ':matches(Program, Program > ExportNamedDeclaration)'
const MUTABLE_CONTAINER = 'NewExpression[callee.name=/^(Map|Set|WeakMap|WeakSet|Array)$/]'
const NO_MODULE_STATE = 'A module keeps no state at its top level: put it in a store, or in an instance made by a factory and handed down.'
const EMPTY = ':matches(ArrayExpression[elements.length=0], ObjectExpression[properties.length=0])'
// A declarator typed readonly (`readonly T[]`, `Readonly<…>`, `ReadonlySet<…>`): TypeScript refuses changes to it.
const WRITABLE = 'VariableDeclarator:not([id.typeAnnotation.typeAnnotation.operator="readonly"]):not([id.typeAnnotation.typeAnnotation.typeName.name=/^Readonly/])'
const moduleState = {
  files: ['src/**/*.{ts,tsx}'],
  ignores: [...TESTS],
  rules: {
    'no-restricted-syntax': [
      'error',
      { selector: `${TOP} > VariableDeclaration[kind!='const']`, message: NO_MODULE_STATE },
      {
        selector: `${TOP} > VariableDeclaration > ${WRITABLE} > ${MUTABLE_CONTAINER}`,
        message: `${NO_MODULE_STATE} (A table that never changes is typed ReadonlySet or ReadonlyMap.)`,
      },
      { selector: `${TOP} > VariableDeclaration > ${WRITABLE} > ${EMPTY}`, message: NO_MODULE_STATE },
      { selector: `${TOP} > VariableDeclaration > ${WRITABLE} > TSAsExpression > ${EMPTY}`, message: NO_MODULE_STATE },
    ],
  },
}

// No toast or panel message shows an error text as it came (lint/rawErrorRule.mjs).
const errorTexts = {
  files: ['src/**/*.{ts,tsx}'],
  ignores: [...TESTS],
  plugins: { page: { rules: { 'raw-error-shown': rawErrorRule } } },
  rules: { 'page/raw-error-shown': 'error' },
}

export default tseslint.config(
  { ignores: ['dist', 'dist-testhost', 'node_modules', 'coverage'] },
  {
    files: ['**/*.{ts,tsx}'],
    extends: [js.configs.recommended, ...tseslint.configs.recommended, reactHooks.configs.flat.recommended],
    languageOptions: { ecmaVersion: 2022, globals: globals.browser },
    rules: {
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  ...folderOrder,
  moduleState,
  errorTexts,
  {
    files: ['e2e/**/*.mjs', 'scripts/**/*.mjs', 'lint/**/*.mjs', '*.js'],
    extends: [js.configs.recommended],
    // Page scripts run inside the browser, so both sets of globals apply.
    languageOptions: { ecmaVersion: 2024, globals: { ...globals.node, ...globals.browser } },
  },
)
