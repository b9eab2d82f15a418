// Lint of the page's sources: the TypeScript rules, React's hooks rules, and the
// order of the source folders.
import { readdirSync } from 'node:fs'
import js from '@eslint/js'
import globals from 'globals'
import reactHooks from 'eslint-plugin-react-hooks'
import tseslint from 'typescript-eslint'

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
const importRule = (patterns) => ({ 'no-restricted-imports': ['error', { patterns }] })

const folderOrder = [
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
  {
    files: ['e2e/**/*.mjs', 'scripts/**/*.mjs', '*.js'],
    extends: [js.configs.recommended],
    // Page scripts run inside the browser, so both sets of globals apply.
    languageOptions: { ecmaVersion: 2024, globals: { ...globals.node, ...globals.browser } },
  },
)
