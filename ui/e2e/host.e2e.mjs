// The test host answers its own page only: a page served from another origin
// cannot plant data through a blind (no-cors) call, a foreign Host (DNS
// rebinding) or Origin is refused, and every call must carry the run's token.
import { existsSync } from 'node:fs'
import { createServer, request } from 'node:http'
import { join } from 'node:path'

// One raw request to the host, with exactly the headers given.
function raw(base, path, { method = 'GET', headers = {}, body = '' } = {}) {
  const url = new URL(base + path)
  return new Promise((resolve, reject) => {
    const req = request({ host: url.hostname, port: url.port, path: url.pathname + url.search, method, headers }, (res) => {
      let text = ''
      res.on('data', (c) => (text += c))
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, text }))
    })
    req.on('error', reject)
    req.end(body)
  })
}

export default async function ({ test, check, waitUntil, browser, base, token, newFolder, invoke }) {
  const port = new URL(base).port
  const addTodo = (folder) => JSON.stringify({ cmd: 'add_todo', args: { root: folder, title: 'planted' } })

  await test('a page from another origin cannot plant a todo through a blind call', async () => {
    const folder = newFolder('planted')
    const page = `<!doctype html><script>
      fetch(${JSON.stringify(`${base}/invoke`)}, { method: 'POST', mode: 'no-cors', body: ${JSON.stringify(addTodo(folder))} })
        .then(() => { document.title = 'sent' }, () => { document.title = 'sent' })
    </script>`
    const server = createServer((_req, res) => res.writeHead(200, { 'Content-Type': 'text/html' }).end(page))
    await new Promise((r) => server.listen(0, '127.0.0.2', r))
    try {
      const context = await browser.newContext()
      const tab = await context.newPage()
      await tab.goto(`http://127.0.0.2:${server.address().port}/`)
      await waitUntil(async () => (await tab.title()) === 'sent', 'the foreign page has sent its call')
      await context.close()
    } finally {
      await new Promise((r) => server.close(r))
    }
    check(!existsSync(join(folder, '.system', 'todos.json')), 'no todo was planted')
  })

  await test('foreign hosts and origins, and calls without the token, get 403 and no CORS header', async () => {
    const folder = newFolder('refused')
    const json = { 'Content-Type': 'application/json' }
    const own = { Host: `127.0.0.1:${port}`, 'X-Tesselog-Token': token }
    const cases = [
      ['no token', { ...json, Host: `127.0.0.1:${port}` }],
      ['a wrong token', { ...json, ...own, 'X-Tesselog-Token': 'x' + token }],
      ['a foreign Host', { ...json, ...own, Host: `evil.example:${port}` }],
      ['a foreign Origin', { ...json, ...own, Origin: 'http://127.0.0.2:8000' }],
      ['Origin null', { ...json, ...own, Origin: 'null' }],
      ['a cross-site fetch', { ...json, ...own, 'Sec-Fetch-Site': 'cross-site' }],
      ['a same-site fetch', { ...json, ...own, 'Sec-Fetch-Site': 'same-site' }],
    ]
    for (const [what, headers] of cases) {
      const r = await raw(base, '/invoke', { method: 'POST', headers, body: addTodo(folder) })
      check(r.status === 403, `${what}: status ${r.status}`)
      check(!('access-control-allow-origin' in r.headers), `${what}: no CORS header`)
    }
    const events = await raw(base, '/events?after=0', { headers: { Host: `127.0.0.1:${port}` } })
    check(events.status === 403, `events without the token: ${events.status}`)
    const rebound = await raw(base, '/', { headers: { Host: `evil.example:${port}` } })
    check(rebound.status === 403, `the page under a foreign Host: ${rebound.status}`)
    check(!existsSync(join(folder, '.system', 'todos.json')), 'no refused call wrote')

    // The page's own calls pass: its origin, same-origin fetches, the token.
    const ok = await raw(base, '/invoke', {
      method: 'POST',
      headers: { ...json, ...own, Origin: `http://127.0.0.1:${port}`, 'Sec-Fetch-Site': 'same-origin' },
      body: addTodo(folder),
    })
    check(ok.status === 200 && JSON.parse(ok.text).ok === true, `own call: ${ok.status} ${ok.text}`)
    check((await invoke('list_todos', { root: folder })).length === 1, 'the own call wrote')
  })
}
