// useUpdates: the page's update store and its state, for the update views.
import { updateStore } from '../../store/updatePage';
import { useStore } from '../../store/useStore';

export function useUpdates() {
  const store = updateStore();
  const state = useStore(store);
  return { store, state };
}
