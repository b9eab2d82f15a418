import { createContext, useCallback, useContext, useEffect, useState, type ReactNode } from 'react'

export type Theme = string // "light", "dark" or "system"; a stored unknown id resolves as itself
export type ResolvedTheme = 'light' | 'dark'

type ThemeContextValue = {
  theme: Theme
  resolvedTheme: ResolvedTheme
  setTheme: (theme: Theme) => void
}

const ThemeContext = createContext<ThemeContextValue>({
  theme: 'system',
  resolvedTheme: 'light',
  setTheme: () => {},
})

const DARK_QUERY = '(prefers-color-scheme: dark)'

function read(key: string): string | null {
  try {
    return localStorage.getItem(key)
  } catch {
    return null
  }
}

function write(key: string, value: string) {
  try {
    localStorage.setItem(key, value)
  } catch {
    // Without local storage the choice lasts for this page load only.
  }
}

function systemIsDark(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia(DARK_QUERY).matches
}

export function initialTheme(storageKey: string, defaultTheme: Theme): Theme {
  if (read(`${storageKey}:version`) !== '2') return defaultTheme
  const stored = read(storageKey)
  if (read(`${storageKey}:chosen`) === '1' && stored) return stored
  return defaultTheme
}

function resolve(theme: Theme): ResolvedTheme {
  if (theme === 'system') return systemIsDark() ? 'dark' : 'light'
  return theme === 'dark' ? 'dark' : 'light'
}

export function ThemeProvider({
  children,
  storageKey,
  defaultTheme = 'dark',
}: {
  children: ReactNode
  storageKey: string
  defaultTheme?: Theme
}) {
  const [theme, setThemeState] = useState<Theme>(() => initialTheme(storageKey, defaultTheme))
  const [resolvedTheme, setResolvedTheme] = useState<ResolvedTheme>(() => resolve(theme))

  useEffect(() => {
    const apply = () => {
      const resolved = resolve(theme)
      document.documentElement.classList.toggle('dark', resolved === 'dark')
      // The start-up background of the index page; the stylesheet takes over.
      document.documentElement.style.removeProperty('background-color')
      setResolvedTheme(resolved)
      write(`${storageKey}:version`, '2')
    }
    apply()
    if (theme !== 'system' || typeof window.matchMedia !== 'function') return
    const media = window.matchMedia(DARK_QUERY)
    media.addEventListener('change', apply)
    return () => media.removeEventListener('change', apply)
  }, [theme, storageKey])

  const setTheme = useCallback(
    (next: Theme) => {
      write(storageKey, next)
      write(`${storageKey}:chosen`, '1')
      setThemeState(next)
    },
    [storageKey],
  )

  return <ThemeContext.Provider value={{ theme, resolvedTheme, setTheme }}>{children}</ThemeContext.Provider>
}

export function useTheme() {
  return useContext(ThemeContext)
}
