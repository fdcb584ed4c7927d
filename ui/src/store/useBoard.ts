// useBoard: re-renders a view whenever the board store changes; answers the store's revision,
// which views use as the key of anything they derive from the store (layouts, lists).
import { useSyncExternalStore } from 'react';
import type { BoardStore } from './boardStore';

export function useBoard(store: BoardStore): number {
  return useSyncExternalStore(store.subscribe, store.snapshot);
}
