// The stand-in a page shows until it is built; it only names its page.
export function Placeholder({ page, label }: { page: string; label: string }) {
  return (
    <div data-page={page} className="flex flex-1 items-center justify-center text-sm text-muted-foreground">
      {label}
    </div>
  )
}
