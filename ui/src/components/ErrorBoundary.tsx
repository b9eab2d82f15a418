import { Component, type ErrorInfo, type ReactNode } from 'react'

type State = { hasError: boolean; error: Error | null }

export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { hasError: false, error: null }

  static getDerivedStateFromError(error: Error): State {
    return { hasError: true, error }
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    console.error('[ErrorBoundary] render error:', error, info.componentStack)
  }

  render() {
    if (!this.state.hasError) return this.props.children
    const error = this.state.error
    return (
      <div style={{ padding: 24, fontFamily: 'system-ui, sans-serif' }}>
        <h1 style={{ color: '#dc2626', fontSize: 20, marginBottom: 12 }}>Application Error</h1>
        <pre
          style={{
            background: '#f5f5f5',
            color: '#333',
            padding: 16,
            borderRadius: 8,
            overflow: 'auto',
            fontSize: 13,
            lineHeight: 1.5,
          }}
        >
          {String(error)}
          {'\n'}
          {error?.stack}
        </pre>
        <p style={{ marginTop: 16, color: '#666', fontSize: 14 }}>
          Please refresh the page to retry, or check the console for more details.
        </p>
      </div>
    )
  }
}
