// updatePage.ts: the page's update store, made and started by the first view that reads it. A
// page without the application (the preview) gets the local imitation of the updater.
import { getClients, startBridge } from '../client/index';
import { DOWNLOAD_PAGE, DOWNLOAD_SITE } from '../rules/buildSettings';
import { pageStore } from './pageStores';
import { previewUpdater } from './previewUpdates';
import { createUpdateStore } from './updateStore';

export const updateStore = pageStore(() => {
  const store = createUpdateStore(startBridge().kind === 'preview' ? previewUpdater(window.location.search) : getClients().updates, {
    openDownloadPage: () => getClients().core.runOnce({ type: 'url', title: DOWNLOAD_SITE, url: DOWNLOAD_PAGE }),
    quit: () => getClients().core.quit(),
  });
  store.start();
  return store;
}, (store) => store.stop());
