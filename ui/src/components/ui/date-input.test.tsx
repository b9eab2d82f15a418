import { fireEvent, render, screen } from '@/test/render'
import { useState } from 'react'
import { describe, expect, it, vi } from 'vitest'
import { DateInput, isDateText } from './date-input'

function Field({ initial, onChange, clearable }: { initial: string; onChange: (v: string) => void; clearable?: boolean }) {
  const [value, setValue] = useState(initial)
  return (
    <DateInput
      aria-label="日期"
      clearable={clearable}
      value={value}
      onChange={(v) => {
        onChange(v)
        setValue(v)
      }}
    />
  )
}

describe('DateInput', () => {
  it.each([
    ['2026-12-15', true],
    ['2024-02-29', true],
    ['2025-02-29', false],
    ['0015-12-15', true],
    ['2025-13-01', false],
    ['2025-04-31', false],
    ['2025-4-3', false],
    ['12/15/2026', false],
  ])('%s is a date: %s', (text, ok) => expect(isDateText(text)).toBe(ok))

  it('shows the date as YYYY-MM-DD text and takes a date only once it is whole', () => {
    const changed = vi.fn()
    render(<Field initial="2026-12-15" onChange={changed} />)
    const field = screen.getByLabelText('日期')
    expect(field).toHaveAttribute('type', 'text')
    expect(field).toHaveValue('2026-12-15')
    fireEvent.change(field, { target: { value: '2025-03' } })
    expect(changed).not.toHaveBeenCalled()
    fireEvent.change(field, { target: { value: '2025-03-04' } })
    expect(changed).toHaveBeenLastCalledWith('2025-03-04')
    // A date that is no date goes back to the last one on leaving the field.
    fireEvent.change(field, { target: { value: '2025-02-30' } })
    fireEvent.blur(field)
    expect(field).toHaveValue('2025-03-04')
    expect(changed).toHaveBeenCalledTimes(1)
  })

  it('an emptied field is taken only when it may be cleared', () => {
    const changed = vi.fn()
    const { unmount } = render(<Field initial="2026-12-15" onChange={changed} />)
    fireEvent.change(screen.getByLabelText('日期'), { target: { value: '' } })
    fireEvent.blur(screen.getByLabelText('日期'))
    expect(screen.getByLabelText('日期')).toHaveValue('2026-12-15')
    unmount()
    render(<Field initial="2026-12-15" onChange={changed} clearable />)
    fireEvent.change(screen.getByLabelText('日期'), { target: { value: '' } })
    fireEvent.keyDown(screen.getByLabelText('日期'), { key: 'Enter' })
    expect(changed).toHaveBeenCalledWith('')
  })
})
