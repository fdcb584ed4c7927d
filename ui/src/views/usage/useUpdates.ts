// useUpdates: the page's update store and its state, for the update views.
import { pageUpdateStore } from '../../store/updatePage';
import { useStore } from '../../store/useStore';

export function useUpdates() {
  const store = pageUpdateStore();
  const state = useStore(store);
  return { store, state };
}
