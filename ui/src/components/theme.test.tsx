import { act, render, screen } from '@/test/render'
import { describe, expect, it, vi } from 'vitest'
import { ThemeProvider, useTheme } from './theme'

const KEY = 'tesselog:theme'

function Probe() {
  const { theme, resolvedTheme, setTheme } = useTheme()
  return (
    <>
      <span data-testid="theme">{theme}</span>
      <span data-testid="resolved">{resolvedTheme}</span>
      <button onClick={() => setTheme('light')}>light</button>
      <button onClick={() => setTheme('system')}>system</button>
    </>
  )
}

function mount() {
  render(
    <ThemeProvider storageKey={KEY} defaultTheme="dark">
      <Probe />
    </ThemeProvider>,
  )
  return {
    theme: screen.getByTestId('theme').textContent,
    resolved: screen.getByTestId('resolved').textContent,
    dark: document.documentElement.classList.contains('dark'),
  }
}

describe('initial theme from local storage', () => {
  const cases: [string, Record<string, string>, { theme: string; dark: boolean }][] = [
    ['empty storage', {}, { theme: 'dark', dark: true }],
    ['light without chosen flag', { [KEY]: 'light', [`${KEY}:version`]: '2' }, { theme: 'dark', dark: true }],
    ['light chosen', { [KEY]: 'light', [`${KEY}:version`]: '2', [`${KEY}:chosen`]: '1' }, { theme: 'light', dark: false }],
    ['old version ignores the choice', { [KEY]: 'light', [`${KEY}:version`]: '1', [`${KEY}:chosen`]: '1' }, { theme: 'dark', dark: true }],
    ['empty stored text', { [KEY]: '', [`${KEY}:version`]: '2', [`${KEY}:chosen`]: '1' }, { theme: 'dark', dark: true }],
    ['unknown id shows the light set', { [KEY]: 'sepia', [`${KEY}:version`]: '2', [`${KEY}:chosen`]: '1' }, { theme: 'sepia', dark: false }],
  ]
  it.each(cases)('%s', (_, stored, want) => {
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v)
    const got = mount()
    expect({ theme: got.theme, dark: got.dark }).toEqual(want)
    expect(localStorage.getItem(`${KEY}:version`)).toBe('2')
    if (!(KEY in stored)) expect(localStorage.getItem(KEY)).toBeNull()
    if (!(`${KEY}:chosen` in stored)) expect(localStorage.getItem(`${KEY}:chosen`)).toBeNull()
  })
})

describe('choosing and following the system', () => {
  it('setTheme stores the id and the chosen flag and applies it', () => {
    mount()
    act(() => screen.getByRole('button', { name: 'light' }).click())
    expect(localStorage.getItem(KEY)).toBe('light')
    expect(localStorage.getItem(`${KEY}:chosen`)).toBe('1')
    expect(document.documentElement.classList.contains('dark')).toBe(false)
    expect(screen.getByTestId('resolved').textContent).toBe('light')
  })

  it('"system" follows the colour-scheme query while chosen, and stops after', () => {
    let dark = true
    const listeners = new Set<() => void>()
    const spy = vi.spyOn(window, 'matchMedia').mockImplementation(
      (query) =>
        ({
          get matches() {
            return dark
          },
          media: query,
          addEventListener: (_: string, l: () => void) => listeners.add(l),
          removeEventListener: (_: string, l: () => void) => listeners.delete(l),
        }) as unknown as MediaQueryList,
    )
    mount()
    act(() => screen.getByRole('button', { name: 'system' }).click())
    expect(screen.getByTestId('resolved').textContent).toBe('dark')
    dark = false
    act(() => listeners.forEach((l) => l()))
    expect(screen.getByTestId('resolved').textContent).toBe('light')
    expect(document.documentElement.classList.contains('dark')).toBe(false)
    act(() => screen.getByRole('button', { name: 'light' }).click())
    expect(listeners.size).toBe(0)
    spy.mockRestore()
  })

  it('outside a provider reads system / light and ignores setTheme', () => {
    render(<Probe />)
    expect(screen.getByTestId('theme').textContent).toBe('system')
    expect(screen.getByTestId('resolved').textContent).toBe('light')
    act(() => screen.getByRole('button', { name: 'light' }).click())
    expect(localStorage.getItem(KEY)).toBeNull()
  })
})
