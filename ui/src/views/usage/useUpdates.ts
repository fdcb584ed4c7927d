// useUpdates: the page's update store, made and started by the first view that reads it. A
// page without the application (the preview) gets the local imitation of the updater.
import { getClients, startBridge } from '../../client/index';
import { previewUpdater } from '../../store/previewUpdates';
import { sharedUpdateStore, type UpdateStore } from '../../store/updateStore';
import { useStore } from '../../store/useStore';

export function pageUpdateStore(): UpdateStore {
  return sharedUpdateStore(() => (startBridge().kind === 'preview' ? previewUpdater(window.location.search) : getClients().updates));
}

export function useUpdates() {
  const store = pageUpdateStore();
  const state = useStore(store);
  return { store, state };
}
