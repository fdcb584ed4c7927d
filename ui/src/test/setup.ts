// Shared set-up of the unit tests: every test starts with empty browser storage, no listeners
// left behind by the one before, and a page with no shared store made yet.
import { afterEach } from 'vitest';
import { cleanup } from '@testing-library/react';
import { freshPage } from './page';

afterEach(() => {
  cleanup();
  window.localStorage.clear();
  freshPage(null);
});

// jsdom lays nothing out, so it has no scrolling into view; the views call it on selection.
if (!Element.prototype.scrollIntoView) Element.prototype.scrollIntoView = function scrollIntoView() {};
