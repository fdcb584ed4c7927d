// updateStore.ts: the page's one copy of the updater's state. It starts at the first view that
// reads it, follows "updates://changed", and runs checks and installs; a failed command keeps
// the state it had, with the failure's text as its error. The "Update required" page's ways out
// (the maker's download page, quitting) go through it too.
import { errorText } from '../bridge/bridge';
import { type UpdateClient, subscription } from '../client/core';
import type { UpdateState } from '../client/types';
import { EMPTY_UPDATE_STATE } from '../rules/updates';
import { createStore } from './createStore';
import { type Fail, tried } from './errors';

type Updates = Pick<UpdateClient, 'state' | 'check' | 'install' | 'onChanged'>;

/** What the update views ask of the application besides the updater. */
export interface UpdateExits {
  /** Opens the maker's download page as a link; fails with the user's sentence. */
  openDownloadPage: () => Promise<void>;
  quit: () => Promise<void>;
}

const NO_EXITS: UpdateExits = { openDownloadPage: async () => undefined, quit: async () => undefined };

export function createUpdateStore(client: Updates, exits: UpdateExits = NO_EXITS) {
  let started = false;
  let stopEvents: (() => void) | null = null;
  /** Counts changes, so an answer can tell whether anything came while it was on its way. */
  let changes = 0;
  return createStore(EMPTY_UPDATE_STATE, (cell) => {
    const set = (next: UpdateState) => {
      changes++;
      cell.set(next);
    };
    return {
      /** Once per page: the event first, so no change between the read and the subscription is lost. */
      start() {
        if (started) return;
        started = true;
        stopEvents = subscription(client.onChanged(set));
        // An answer that comes after an event or a command answer would be older than what is shown.
        const seen = changes;
        client.state().then((s) => changes === seen && set(s), () => undefined);
      },
      /** Checks for an update; a failure keeps the state with the failure's text as its error. */
      async check(): Promise<UpdateState> {
        set({ ...cell.get(), checking: true });
        try {
          set(await client.check());
        } catch (error) {
          set({ ...cell.get(), checking: false, error: errorText(error) });
        }
        return cell.get();
      },
      /** Installs the update found; a failure keeps the state with the failure's text as its error. */
      async install(): Promise<void> {
        try {
          await client.install();
        } catch (error) {
          set({ ...cell.get(), progress: null, error: errorText(error) });
        }
      },
      /** Opens the maker's download page; false after `fail` heard why not. */
      openDownloadPage: (fail: Fail): Promise<boolean> => tried(fail, () => exits.openDownloadPage()),
      /** Quits the application; false after `fail` heard why not. */
      quit: (fail: Fail): Promise<boolean> => tried(fail, () => exits.quit()),
      /** Stops following the updater's changes. */
      stop() {
        stopEvents?.();
        stopEvents = null;
      },
    };
  });
}

export type UpdateStore = ReturnType<typeof createUpdateStore>;
