// Keys: the small marks the popover and the launcher share: a key cap and a spinner.
export function Kbd({ children, className }: { children: string; className?: string }) {
  return <kbd className={`kbd${className ? ` ${className}` : ''}`}>{children}</kbd>;
}

/** A turning ring; the row it sits in says what runs, so screen readers skip it. */
export function Spinner() {
  return <span className="spinner" aria-hidden="true" />;
}
