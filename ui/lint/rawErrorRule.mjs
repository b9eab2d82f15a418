// Lint rule: no toast and no panel shows an error text as it came; every one goes
// through the one shortening (errorToastText).
//
// - `notify.error(text, options)` shortens `text` itself; its options may hold the
//   whole error only in `copyValue` (behind 复制) and `cause` (the rejection).
// - `notify.success/info/message/loading/warning(text, options)` show their text as
//   it is: neither the text nor the options (but `copyValue`, `cause`) may hold a raw
//   error. An error inside such a sentence goes through `notify.withCause` or `shortCause`.
// - A panel's message setter (`setMessage(…)`, `setError(…)`, `setNote(…)`,
//   `setFailure(…)`) takes no raw error: a failure is handed over as `failureNote(e)`.
// - A failure toast whose text is made from a rejection hands the rejection over as
//   its `cause` (`notify.error(`保存失败: ${errorText(e)}`, { cause: e })`): its kind
//   chooses the toast, and a text alone has none.
//
// A raw error is a call of `errorText(…)` or `String(…)`, a `.message` read, or a
// name bound to a caught error (a `catch (e)` clause, a `.catch((e) => …)` handler's
// parameter), unless it is handed to `shortCause(…)` or `failureNote(…)`.
const SHOWN_AS_IS = new Set(['success', 'info', 'warning', 'loading', 'message'])
const SETTER = /^set(Message|Error|Note|Failure)$/
const SHORTENERS = new Set(['shortCause', 'failureNote'])
const RAW_CALLS = new Set(['errorText', 'String'])
const BEHIND_COPY = new Set(['copyValue', 'cause'])

const keyName = (property) =>
  property.type === 'Property' && !property.computed
    ? property.key.type === 'Identifier'
      ? property.key.name
      : String(property.key.value)
    : null

// The parameter of a function handed to `.catch(…)`.
const isCatchHandler = (fn) =>
  fn?.parent?.type === 'CallExpression' &&
  fn.parent.arguments[0] === fn &&
  fn.parent.callee.type === 'MemberExpression' &&
  !fn.parent.callee.computed &&
  fn.parent.callee.property.name === 'catch'

function caught(sourceCode, identifier) {
  for (let scope = sourceCode.getScope(identifier); scope; scope = scope.upper) {
    const variable = scope.set.get(identifier.name)
    if (variable) {
      return variable.defs.some((d) => d.type === 'CatchClause' || (d.type === 'Parameter' && isCatchHandler(d.node)))
    }
  }
  return false
}

/** The first raw error inside `node`, or null. */
function rawIn(sourceCode, node) {
  if (!node || typeof node.type !== 'string') return null
  switch (node.type) {
    case 'CallExpression':
      if (node.callee.type === 'Identifier' && SHORTENERS.has(node.callee.name)) return null
      if (node.callee.type === 'Identifier' && RAW_CALLS.has(node.callee.name)) return node
      break
    case 'MemberExpression':
      if (!node.computed && node.property.type === 'Identifier' && node.property.name === 'message') return node
      return rawIn(sourceCode, node.object) ?? (node.computed ? rawIn(sourceCode, node.property) : null)
    case 'Property':
      return (node.computed ? rawIn(sourceCode, node.key) : null) ?? rawIn(sourceCode, node.value)
    case 'Identifier':
      return caught(sourceCode, node) ? node : null
  }
  for (const [key, value] of Object.entries(node)) {
    if (key === 'parent') continue
    for (const child of Array.isArray(value) ? value : [value]) {
      const found = child && typeof child === 'object' ? rawIn(sourceCode, child) : null
      if (found) return found
    }
  }
  return null
}

/** The first raw error in a toast's options, leaving out what stands behind 复制 and the cause. */
function rawInOptions(sourceCode, options) {
  if (options?.type !== 'ObjectExpression') return rawIn(sourceCode, options)
  for (const property of options.properties) {
    if (BEHIND_COPY.has(keyName(property))) continue
    const found = rawIn(sourceCode, property)
    if (found) return found
  }
  return null
}

const hasCause = (options) => options?.type === 'ObjectExpression' && options.properties.some((p) => keyName(p) === 'cause')

export default {
  meta: {
    type: 'problem',
    docs: { description: 'Toasts and panel messages show error texts only through the shortening' },
    schema: [],
    messages: {
      raw: '{{call}} shows a raw error ({{raw}}): shorten it (shortCause, failureNote, notify.withCause) or put it behind 复制 (copyValue).',
      noCause: 'notify.error made from a rejection ({{raw}}) hands the rejection over as its cause: { cause: e }.',
    },
  },
  create(context) {
    const sourceCode = context.sourceCode
    const report = (node, messageId, call, raw) =>
      context.report({ node, messageId, data: { call, raw: sourceCode.getText(raw) } })
    return {
      CallExpression(node) {
        const { callee } = node
        const [text, options] = node.arguments
        if (
          callee.type === 'MemberExpression' &&
          !callee.computed &&
          callee.object.type === 'Identifier' &&
          callee.object.name === 'notify'
        ) {
          const method = callee.property.name
          if (method === 'error') {
            const raw = rawInOptions(sourceCode, options)
            if (raw) report(node, 'raw', 'notify.error', raw)
            const fromRejection = rawIn(sourceCode, text)
            if (fromRejection && !hasCause(options)) report(node, 'noCause', 'notify.error', fromRejection)
          } else if (SHOWN_AS_IS.has(method)) {
            const raw = rawIn(sourceCode, text) ?? rawInOptions(sourceCode, options)
            if (raw) report(node, 'raw', `notify.${method}`, raw)
          }
          return
        }
        const name = callee.type === 'Identifier' ? callee.name : callee.type === 'MemberExpression' && !callee.computed ? callee.property.name : ''
        if (SETTER.test(name)) {
          for (const argument of node.arguments) {
            const raw = rawIn(sourceCode, argument)
            if (raw) return report(node, 'raw', name, raw)
          }
        }
      },
    }
  },
}
