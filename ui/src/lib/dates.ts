// Local dates and times in the forms the records use.
const two = (n: number) => String(n).padStart(2, '0')

/** "YYYY-MM-DD" of a local date. */
export const localDate = (d: Date = new Date()) => `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`

/** "HH:MM" of a local time. */
export const localTime = (d: Date = new Date()) => `${two(d.getHours())}:${two(d.getMinutes())}`

/** "YYYY-MM" of a year and a month number. */
export const monthKey = (year: number, month: number) => `${year}-${two(month)}`

/** "YYYY-MM-DD" of numbers. */
export const dayKey = (year: number, month: number, day: number) => `${year}-${two(month)}-${two(day)}`
