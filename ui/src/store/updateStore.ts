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

export class UpdateStore {
  private readonly cell = createStore<UpdateState>(EMPTY_UPDATE_STATE);
  started = false;
  /** Counts changes, so views can tell one state from the next. */
  changes = 0;
  private stop: (() => void) | null = null;

  constructor(private readonly client: Updates, private readonly exits: UpdateExits = NO_EXITS) {}

  get = this.cell.get;

  subscribe = this.cell.subscribe;

  get state(): UpdateState {
    return this.cell.get();
  }

  private set(next: UpdateState) {
    this.changes++;
    this.cell.set(next);
  }

  /** Once per page: the event first, so no change between the read and the subscription is lost. */
  start() {
    if (this.started) return;
    this.started = true;
    this.stop = subscription(this.client.onChanged((s) => this.set(s)));
    // An answer that comes after an event or a command answer would be older than what is shown.
    const seen = this.changes;
    this.client.state().then((s) => this.changes === seen && this.set(s), () => undefined);
  }

  async check(): Promise<UpdateState> {
    this.set({ ...this.state, checking: true });
    try {
      const next = await this.client.check();
      this.set(next);
    } catch (error) {
      this.set({ ...this.state, checking: false, error: errorText(error) });
    }
    return this.state;
  }

  async install(): Promise<void> {
    try {
      await this.client.install();
    } catch (error) {
      this.set({ ...this.state, progress: null, error: errorText(error) });
    }
  }

  /** Opens the maker's download page; false after `fail` heard why not. */
  openDownloadPage(fail: Fail): Promise<boolean> {
    return tried(fail, () => this.exits.openDownloadPage());
  }

  /** Quits the application; false after `fail` heard why not. */
  quit(fail: Fail): Promise<boolean> {
    return tried(fail, () => this.exits.quit());
  }

  dispose() {
    this.stop?.();
    this.stop = null;
  }
}

let shared: UpdateStore | null = null;

/** The page's store, made by the first view that asks; `make` gives it its client. */
export function sharedUpdateStore(make: () => Updates, exits?: () => UpdateExits): UpdateStore {
  if (!shared) shared = new UpdateStore(make(), exits?.());
  shared.start();
  return shared;
}

/** Forgets the page's store, so each view test starts with its own. */
export function resetSharedUpdateStore() {
  shared?.dispose();
  shared = null;
}
