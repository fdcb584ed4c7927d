// page.ts: a fresh page for a test: the test's fake bridge in place of the page's, and every
// shared store forgotten, so the stores the views reach are made anew over the fake. The shared
// set-up calls it with null after each test.
import type { Bridge } from '../bridge/bridge';
import { replacePageBridge } from '../client/index';
import { forgetPageStores } from '../store/pageStores';

export function freshPage(bridge: Bridge | null) {
  forgetPageStores();
  replacePageBridge(bridge);
}
