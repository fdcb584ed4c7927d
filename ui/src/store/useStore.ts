// useStore: reads a plain store (get + subscribe) from a view.
import { useSyncExternalStore } from 'react';

export function useStore<S>(store: { get(): S; subscribe(listener: () => void): () => void }): S {
  return useSyncExternalStore(store.subscribe, store.get);
}
