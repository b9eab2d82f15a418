import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import './index.css'
import App from './app/App'
import { ErrorBoundary } from './components/ErrorBoundary'
import { ThemeProvider } from './components/theme'
import { Toaster } from './components/ui/toaster'
import { connectTransport } from './app/connectTransport'
import { TransportProvider, windowTransport } from './lib/ipc'
import { provideClipboard } from './lib/clipboard'

// The window's transport is made before the page mounts, so that an event the
// program sends while it starts reaches its listeners' hub; it follows the page's
// stores from the start.
const transport = windowTransport()
connectTransport(transport)
provideClipboard(transport)

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <TransportProvider value={transport}>
      <ThemeProvider storageKey="tesselog:theme" defaultTheme="dark">
        <Toaster />
        <ErrorBoundary>
          <App />
        </ErrorBoundary>
      </ThemeProvider>
    </TransportProvider>
  </StrictMode>,
)
