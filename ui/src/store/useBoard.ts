// useBoard: re-renders a view whenever the board store changes; answers the store's revision,
// which views use as the key of anything they derive from the store (layouts, lists).
import type { BoardStore } from './boardStore';
import { useStore } from './useStore';

export const useBoard = (store: Pick<BoardStore, 'snapshot' | 'subscribe'>): number => useStore({ get: store.snapshot, subscribe: store.subscribe });
