import { createEvent, fireEvent, render, screen } from '@/test/render'
import { describe, expect, it, vi } from 'vitest'
import { Checkbox } from './checkbox'

describe('Checkbox', () => {
  it.each([false, true])('checked=%s: shows its state, a click asks for the other, Enter does nothing', (checked) => {
    const change = vi.fn()
    render(<Checkbox checked={checked} aria-label="完成" onCheckedChange={change} />)
    const box = screen.getByRole('checkbox', { name: '完成' })
    expect(box).toHaveAttribute('aria-checked', String(checked))
    fireEvent.click(box)
    expect(change).toHaveBeenCalledWith(!checked)
    // A button turns Enter into a click; a check box does not.
    const enter = createEvent.keyDown(box, { key: 'Enter' })
    fireEvent(box, enter)
    expect(enter.defaultPrevented).toBe(true)
  })
})
