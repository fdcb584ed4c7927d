// useStore: the one hook through which a view reads a store made by createStore (or any store
// with the same `get` and `subscribe`); the view draws again whenever the store changes.
import { useSyncExternalStore } from 'react';
import type { Store } from './createStore';

export function useStore<S>(store: Store<S>): S {
  return useSyncExternalStore(store.subscribe, store.get);
}
