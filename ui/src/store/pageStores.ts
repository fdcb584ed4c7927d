// pageStores: the page's one copy of each shared store. A store is made by the first view that
// asks for it, over the page's client as it is then, and lives as long as the page; the getter
// `pageStore` answers is the one way to reach it (`usageStore()`, `trackersStore()`…).
//
// A page that runs without the core (a benchmark's page) puts a store of its own making in
// first; the unit tests forget every store between tests, so each starts over its own client.

interface Slot {
  forget(): void;
  put(store: unknown): void;
}

const slots = new Map<() => unknown, Slot>();

/** The getter of a page store: `make` runs on first use; `stop` ends its events when forgotten. */
export function pageStore<T>(make: () => T, stop?: (store: T) => void): () => T {
  let shared: T | null = null;
  const get = () => (shared ??= make());
  slots.set(get, {
    forget() {
      if (shared !== null) stop?.(shared);
      shared = null;
    },
    put(store) {
      shared = store as T;
    },
  });
  return get;
}

/** Puts a store made elsewhere in place of the one `get` would make. */
export function putPageStore<T>(get: () => T, store: T) {
  slots.get(get)?.put(store);
}

/** Forgets every page store, stopping their events; the next use makes new ones. */
export function forgetPageStores() {
  for (const slot of slots.values()) slot.forget();
}
