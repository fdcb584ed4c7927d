import { act, configure, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { freshPage } from '../../test/page';
import type { UpdateState } from '../../client/types';
import { EMPTY_UPDATE_STATE } from '../../rules/updates';
import { testBridge } from '../testBridge';
import { UpdatesSection } from './UpdatesSection';

// A loaded machine renders slowly; the waits allow for it and still end on their condition.
configure({ asyncUtilTimeout: 10_000 });

const base: UpdateState = { ...EMPTY_UPDATE_STATE, current: '0.9.5' };
const NOT_SET_UP = 'Updates are not set up in this build';

describe('UpdatesSection Check now', { timeout: 30_000 }, () => {
  it('says it is checking, then what the check found, even when nothing changed', async () => {
    const cases: { name: string; before: UpdateState; after: UpdateState; says: string }[] = [
      { name: 'no updater in this build', before: { ...base, note: NOT_SET_UP }, after: { ...base, note: NOT_SET_UP }, says: `Checked just now: ${NOT_SET_UP}.` },
      { name: 'nothing new', before: { ...base, checked: 1 }, after: { ...base, checked: 2 }, says: 'Checked just now: Harborkit Voza 0.9.5 is the latest version.' },
      { name: 'an update', before: base, after: { ...base, checked: 2, available: { version: '0.9.6', notes: '' } }, says: 'Checked just now: version 0.9.6 is ready.' },
    ];
    for (const c of cases) {
      let answer!: (s: UpdateState) => void;
      const t = testBridge('main', { update_state: () => c.before, check_update: () => new Promise<UpdateState>((resolve) => void (answer = resolve)) });
      freshPage(t.bridge);
      const view = render(<UpdatesSection />);
      await screen.findByText('Harborkit Voza 0.9.5');
      expect([c.name, screen.getByRole('status').textContent]).toEqual([c.name, '']);
      fireEvent.click(screen.getByRole('button', { name: 'Check now' }));
      await waitFor(() => expect([c.name, screen.getByRole('status').textContent]).toEqual([c.name, 'Checking for updates…']));
      await act(async () => answer(c.after));
      await waitFor(() => expect([c.name, screen.getByRole('status').textContent]).toEqual([c.name, c.says]));
      view.unmount();
      freshPage(null);
    }
  });
});
