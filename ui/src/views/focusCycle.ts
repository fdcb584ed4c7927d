// focusCycle.ts: keeps Tab inside a dialog by cycling through its visible, enabled buttons.
export function usableButtons(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>('button, input, select, textarea, a[href]')].filter((el) => {
    if ((el as HTMLButtonElement).disabled || el.getAttribute('aria-hidden') === 'true' || el.tabIndex < 0) return false;
    const style = getComputedStyle(el);
    return style.visibility !== 'hidden' && style.display !== 'none' && el.getClientRects().length > 0;
  });
}

/** Moves the focus to the next (or, with Shift, the previous) usable control, wrapping. */
export function cycleFocus(root: HTMLElement, back: boolean) {
  const list = usableButtons(root);
  if (list.length === 0) return;
  const at = list.indexOf(document.activeElement as HTMLElement);
  const next = at < 0 ? (back ? list.length - 1 : 0) : (at + (back ? -1 : 1) + list.length) % list.length;
  list[next].focus();
}

export const plainKey = (e: KeyboardEvent) => !e.metaKey && !e.ctrlKey && !e.altKey;
