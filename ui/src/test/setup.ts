// Shared set-up of the unit tests: every test starts with empty browser storage and no
// listeners left behind by the one before.
import { afterEach } from 'vitest';
import { cleanup } from '@testing-library/react';

afterEach(() => {
  cleanup();
  window.localStorage.clear();
});

// jsdom lays nothing out, so it has no scrolling into view; the views call it on selection.
if (!Element.prototype.scrollIntoView) Element.prototype.scrollIntoView = function scrollIntoView() {};
