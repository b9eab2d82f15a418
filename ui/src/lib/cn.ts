import { clsx, type ClassValue } from 'clsx'
import { twMerge } from 'tailwind-merge'

/** Joins class names conditionally; a later utility class wins over a conflicting one. */
export function cn(...inputs: ClassValue[]) {
  return twMerge(clsx(inputs))
}
