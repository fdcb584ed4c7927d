// useBoard: re-renders a view whenever the board store changes; answers the store's revision,
// which views use as the key of anything they derive from the store (layouts, lists).
import type { BoardState } from './boardStore';
import type { Store } from './createStore';
import { useStore } from './useStore';

export const useBoard = (store: Store<BoardState>): number => useStore(store).revision;
