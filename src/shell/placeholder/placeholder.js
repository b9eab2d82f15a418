// The page of builds without the web UI: shows the app-info answer through the
// bridge and closes the window when the program announces a close request.
const host = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tesselog

async function invoke(cmd, args = {}) {
  if (!host) throw 'Tesselog host is not available'
  const reply = JSON.parse(await host.postMessage(JSON.stringify({ cmd, args })))
  if (reply.ok) return reply.value
  throw reply.error
}

window.__tesselog__ = {
  dispatch(event) {
    if (event === 'close-requested') invoke('plugin:window|destroy').catch(console.error)
  },
}

const root = document.getElementById('root')
invoke('cmd_get_app_info').then(
  (info) => {
    for (const text of [info.name, info.version, info.description]) {
      const p = document.createElement('p')
      p.textContent = String(text)
      root.appendChild(p)
    }
  },
  (error) => {
    root.textContent = String(error)
  },
)
