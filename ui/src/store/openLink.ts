// openLink.ts: opens a ticket's or a token page's address: in a new tab in the browser, through
// the desktop's opener in the application.
import { errorText } from '../bridge/bridge';
import { getClients } from '../client/index';

export function openLink(url: string, onError: (text: string) => void, title = url) {
  getClients().core.runOnce({ type: 'url', title, url }).catch((error) => onError(errorText(error)));
}
