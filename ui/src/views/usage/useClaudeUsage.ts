// useClaudeUsage: the page's usage store and the Claude meter's value, asked for while a view
// shows it.
import { useEffect } from 'react';
import { type UsageStore, usageStore } from '../../store/usageStore';
import { useStore } from '../../store/useStore';
import type { UsageView } from '../../client/types';

export function useClaudeUsage(): [UsageView | null, UsageStore] {
  const store = usageStore();
  const value = useStore(store);
  useEffect(() => store.watch(), [store]);
  return [value, store];
}
