// pageEvents.ts: named events between views of one window that are far apart in the tree.
//
// Events are dispatched on the page's window as "harborkit:<name>" with the payload in
// `detail`. "branch" and "git-commit" also leave their card id behind, so a view that opens
// after the event finds it and acts as if it had heard it.

export type PageEventName = 'pending' | 'branch' | 'git-commit' | 'trackers' | 'pick-tickets' | 'show-ticket';

export interface PickTicketsDetail {
  folder: string;
  owner?: string;
  title?: string;
  focus?: string;
}

const KEPT: ReadonlySet<PageEventName> = new Set(['branch', 'git-commit']);
const left = new Map<PageEventName, Set<string>>();

export function pageEventName(name: PageEventName): string {
  return `harborkit:${name}`;
}

export function firePageEvent(name: PageEventName, detail?: unknown, target: EventTarget = window) {
  if (KEPT.has(name) && typeof detail === 'string') {
    const ids = left.get(name) ?? new Set();
    ids.add(detail);
    left.set(name, ids);
  }
  target.dispatchEvent(new CustomEvent(pageEventName(name), { detail }));
}

/** Listens to a page event; answers the operation that stops listening. */
export function onPageEvent<T = unknown>(name: PageEventName, handler: (detail: T) => void, target: EventTarget = window): () => void {
  const listener = (event: Event) => handler((event as CustomEvent<T>).detail);
  target.addEventListener(pageEventName(name), listener);
  return () => target.removeEventListener(pageEventName(name), listener);
}

/** True once when this id was sent with the event before the view opened; takes it out. */
export function takeLeftEvent(name: 'branch' | 'git-commit', id: string): boolean {
  return left.get(name)?.delete(id) ?? false;
}
