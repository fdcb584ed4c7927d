import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Link, Note, TicketList, TrackerNotice, TrackersView } from '../client/types';
import type { Card } from '../rules/cards';
import { emptyTrackersView } from '../rules/tickets';
import { testTicket } from '../rules/testRecords';
import type { StorageLike } from './storage';
import { createTrackerStore, type TrackerToast } from './trackerStore';

const FOLDER = '/work/app';
const JIRA = 'jira:acme.atlassian.net';

function trackersView(over: Partial<TrackersView> = {}): TrackersView {
  return {
    ...emptyTrackersView(),
    version: 1,
    accounts: [{ id: JIRA, kind: 'jira', site: 'acme.atlassian.net', url: 'https://acme.atlassian.net', email: 'dana@acme.test', name: 'Dana Dev', projects: [{ key: 'ALP', name: 'Alpha' }], error: null }],
    folders: { [FOLDER]: { account: JIRA, project: 'ALP' } },
    ...over,
  };
}

const callError = (text: string) => Object.assign(new Error(text), { text });

/** A tracker client whose answers the test sets per command; every call is recorded. */
function fakeClient() {
  let changed: ((v: TrackersView) => void) | null = null;
  let notice: ((n: TrackerNotice) => void) | null = null;
  const answers: Record<string, (...args: unknown[]) => unknown> = {};
  const calls: [string, unknown[]][] = [];
  const cmd = (name: string) => (...args: unknown[]) => {
    calls.push([name, args]);
    const answer = answers[name];
    if (!answer) return Promise.reject(callError(`no answer for ${name}`));
    try {
      return Promise.resolve(answer(...args));
    } catch (error) {
      return Promise.reject(error);
    }
  };
  const names = ['view', 'connect', 'test', 'disconnect', 'projects', 'setFolder', 'setRules', 'setPatterns', 'tickets', 'ticket', 'attachment', 'link', 'unlink', 'statuses', 'move', 'comment', 'noted', 'committed', 'retry', 'brief'];
  const client = Object.fromEntries(names.map((n) => [n, cmd(n)])) as Record<string, unknown>;
  client.onChanged = (fn: (v: TrackersView) => void) => {
    changed = fn;
    return Promise.resolve(() => void (changed = null));
  };
  client.onNotice = (fn: (n: TrackerNotice) => void) => {
    notice = fn;
    return Promise.resolve(() => void (notice = null));
  };
  return {
    client: client as unknown as Parameters<typeof createTrackerStore>[0],
    answers,
    calls,
    count: (name: string) => calls.filter(([n]) => n === name).length,
    change: (v: TrackersView) => changed?.(v),
    notice: (n: TrackerNotice) => notice?.(n),
  };
}

const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

function memoryStorage(fail = false): StorageLike & { data: Map<string, string> } {
  const data = new Map<string, string>();
  return {
    data,
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => {
      if (fail) throw new Error('full');
      data.set(k, v);
    },
  };
}

async function started(fake = fakeClient(), view = trackersView()) {
  fake.answers.view = () => view;
  const win = new EventTarget();
  const toasts: TrackerToast[] = [];
  const store = createTrackerStore(fake.client, { now: () => Date.now(), window: win, storage: memoryStorage() });
  store.setToasts((t) => toasts.push(t));
  const stop = store.start();
  await flush();
  return { store, fake, win, toasts, stop };
}

const list = (...keys: string[]): TicketList => ({ tickets: keys.map((key) => testTicket({ key })), sprints: true });

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-03-01T10:00:00Z'));
});
afterEach(() => vi.useRealTimers());

describe('the tracker store view', () => {
  it('starts from the empty view with the default rules and patterns', () => {
    const store = createTrackerStore(fakeClient().client, { window: null });
    expect(store.get().view.version).toBe(-1);
    expect(store.get().view.rules).toEqual({ start: true, commit: true, comments: true, plan: false });
    expect(store.get().view.patterns).toEqual({ branch: 'feature/{key}-{slug}', commit: '{key}: {title}' });
  });

  it('takes changes unless their version is lower than the one held', async () => {
    const { store, fake } = await started(fakeClient(), trackersView({ version: 5 }));
    expect(store.get().view.version).toBe(5);
    fake.change(trackersView({ version: 4, accounts: [] }));
    expect(store.get().view.accounts).toHaveLength(1);
    fake.change(trackersView({ version: 6, accounts: [] }));
    expect(store.get().view.accounts).toHaveLength(0);
  });

  it('turns notices into toasts, with a retry when the notice has one', async () => {
    const { fake, toasts } = await started();
    fake.answers.retry = () => null;
    fake.notice({ text: 'Moved **ALP-1**', ok: true, retry: null });
    fake.notice({ text: 'Could not sync', ok: false, retry: 7 });
    expect(toasts.map((t) => [t.icon, t.text, !!t.again])).toEqual([['ticket', 'Moved **ALP-1**', false], ['alert', 'Could not sync', true]]);
    toasts[1].again!();
    expect(fake.calls.at(-1)).toEqual(['retry', [7]]);
  });

  it('looks up a folder binding, its account and project', async () => {
    const { store } = await started(fakeClient(), trackersView({ folders: { [FOLDER]: { account: JIRA, project: 'ALP' }, '/gone': { account: 'jira:x.atlassian.net', project: 'OLD' } } }));
    expect(store.folder(`${FOLDER}/`)).toMatchObject({ project: { key: 'ALP', name: 'Alpha' }, account: { id: JIRA } });
    expect(store.folder('/gone')).toEqual({ binding: { account: 'jira:x.atlassian.net', project: 'OLD' }, account: null, project: { key: 'OLD', name: 'OLD' } });
    expect(store.folder('/elsewhere')).toBeNull();
  });
});

describe('the tracker store caches', () => {
  it('loads a wanted list once, again only after a minute', async () => {
    const { store, fake } = await started();
    fake.answers.tickets = () => list('ALP-1');
    store.wantList(FOLDER);
    expect(store.list(FOLDER).loading).toBe(true);
    store.wantList(FOLDER);
    await flush();
    expect(fake.count('tickets')).toBe(1);
    expect(fake.calls.at(-1)).toEqual(['tickets', [FOLDER, true, true]]);
    expect(store.list(FOLDER)).toMatchObject({ loading: false, error: null, at: Date.now() });
    vi.advanceTimersByTime(60_000);
    store.wantList(FOLDER);
    expect(fake.count('tickets')).toBe(1);
    vi.advanceTimersByTime(1);
    store.wantList(FOLDER);
    expect(fake.count('tickets')).toBe(2);
  });

  it('keeps lists apart by their filters and loads nothing for a folder without a connected account', async () => {
    const { store, fake } = await started(fakeClient(), trackersView({ folders: { [FOLDER]: { account: JIRA, project: 'ALP' }, '/other': { account: 'jira:x.atlassian.net', project: 'X' } } }));
    fake.answers.tickets = (_f, mine) => (mine ? list('ALP-1') : list('ALP-1', 'ALP-2'));
    store.wantList(FOLDER, true, true);
    store.wantList(FOLDER, false, true);
    store.wantList('/other');
    store.wantList('/unbound');
    await flush();
    expect(store.list(FOLDER, true, true).value?.tickets).toHaveLength(1);
    expect(store.list(FOLDER, false, true).value?.tickets).toHaveLength(2);
    expect(fake.count('tickets')).toBe(2);
  });

  it('drops a list whose reload fails, but keeps a ticket whose reload fails', async () => {
    const { store, fake } = await started();
    fake.answers.tickets = () => list('ALP-1');
    fake.answers.ticket = () => testTicket({ key: 'ALP-1', title: 'Old' });
    store.wantList(FOLDER);
    store.wantTicket(JIRA, 'ALP-1');
    await flush();
    vi.advanceTimersByTime(61_000);
    fake.answers.tickets = () => {
      throw callError('Token expired or revoked, reconnect in Settings');
    };
    fake.answers.ticket = fake.answers.tickets;
    store.wantList(FOLDER);
    store.wantTicket(JIRA, 'ALP-1');
    await flush();
    expect(store.list(FOLDER)).toMatchObject({ value: null, error: 'Token expired or revoked, reconnect in Settings', at: Date.now() });
    expect(store.ticket(JIRA, 'ALP-1')).toMatchObject({ value: { title: 'Old' }, error: 'Token expired or revoked, reconnect in Settings' });
  });

  it('reloads on focus what views show, at most every ten seconds', async () => {
    const { store, fake, win } = await started();
    fake.answers.tickets = () => list('ALP-1');
    fake.answers.ticket = (_a, key) => testTicket({ key: key as string });
    store.wantList(FOLDER);
    const hideList = store.showList(FOLDER);
    store.wantTicket(JIRA, 'ALP-1');
    store.showTicket(JIRA, 'ALP-1');
    // Wanted once but no longer on screen: never read again on focus.
    store.wantTicket(JIRA, 'ALP-9');
    store.showTicket(JIRA, 'ALP-9')();
    await flush();
    vi.advanceTimersByTime(11_000);
    win.dispatchEvent(new Event('focus'));
    await flush();
    expect([fake.count('tickets'), fake.count('ticket')]).toEqual([2, 3]);

    // That focus was a refresh: another within ten seconds of it does nothing.
    vi.advanceTimersByTime(6_000);
    win.dispatchEvent(new Event('focus'));
    await flush();
    expect(fake.count('tickets')).toBe(2);
    vi.advanceTimersByTime(5_000);
    hideList();
    store.wantTicket(JIRA, 'ALP-2');
    store.showTicket(JIRA, 'ALP-2');
    await flush();
    win.dispatchEvent(new Event('focus'));
    await flush();
    // The list is no longer shown; ALP-1 is read again, ALP-2 is younger than ten seconds.
    expect([fake.count('tickets'), fake.count('ticket')]).toEqual([2, 5]);
    // A forced refresh reads every shown entry whatever its age.
    store.refresh(true);
    await flush();
    expect([fake.count('tickets'), fake.count('ticket')]).toEqual([2, 7]);
    expect(fake.calls.filter(([n, args]) => n === 'ticket' && args[1] === 'ALP-9')).toHaveLength(1);
  });

  it('reads the shown tickets again one at a time, and a focus during that starts no other', async () => {
    const { store, fake, win } = await started();
    const pending: (() => void)[] = [];
    let first = true;
    fake.answers.ticket = (_a, key) => {
      if (first) return testTicket({ key: key as string });
      return new Promise((resolve) => pending.push(() => resolve(testTicket({ key: key as string, title: 'Again' }))));
    };
    const keys = ['ALP-1', 'ALP-2', 'ALP-3', 'ALP-4', 'ALP-5'];
    for (const key of keys) {
      store.wantTicket(JIRA, key);
      store.showTicket(JIRA, key);
    }
    await flush();
    expect(fake.count('ticket')).toBe(5);
    first = false;

    vi.advanceTimersByTime(11_000);
    win.dispatchEvent(new Event('focus'));
    await flush();
    expect(fake.count('ticket')).toBe(6);
    // Focus again after the quiet time, while the first re-read still waits: nothing new.
    vi.advanceTimersByTime(20_000);
    win.dispatchEvent(new Event('focus'));
    await flush();
    expect(fake.count('ticket')).toBe(6);
    for (let i = 1; i <= keys.length; i++) {
      expect(pending).toHaveLength(i);
      pending[i - 1]();
      await flush();
    }
    expect(fake.count('ticket')).toBe(10);
    expect(keys.map((key) => store.ticket(JIRA, key).value?.title)).toEqual(Array(5).fill('Again'));
    // Once it has ended, the next focus reads them again.
    vi.advanceTimersByTime(11_000);
    win.dispatchEvent(new Event('focus'));
    await flush();
    expect(fake.count('ticket')).toBe(11);
  });

  it('answers a fresh ticket from the cache and passes failures to the caller', async () => {
    const { store, fake } = await started();
    fake.answers.ticket = () => testTicket({ key: 'ALP-3', full: true });
    const failures: string[] = [];
    const fail = (text: string) => void failures.push(text);
    expect((await store.fetchTicket(JIRA, 'ALP-3', fail))?.full).toBe(true);
    expect(store.ticket(JIRA, 'ALP-3').value?.key).toBe('ALP-3');
    vi.advanceTimersByTime(30_000);
    await store.fetchTicket(JIRA, 'ALP-3', fail);
    expect(fake.count('ticket')).toBe(1);
    vi.advanceTimersByTime(31_000);
    fake.answers.ticket = () => {
      throw callError('ALP-3 is gone');
    };
    expect(await store.fetchTicket(JIRA, 'ALP-3', fail)).toBeUndefined();
    expect(failures).toEqual(['ALP-3 is gone']);
  });

  it('loads an attachment picture once per page', async () => {
    const { store, fake } = await started();
    fake.answers.attachment = () => '/cache/shot.png';
    expect(store.picture(JIRA, 'https://acme/att/1').value).toBeNull();
    await flush();
    vi.advanceTimersByTime(10 * 60_000);
    expect(store.picture(JIRA, 'https://acme/att/1').value).toBe('/cache/shot.png');
    expect(fake.calls.filter(([n]) => n === 'attachment')).toEqual([['attachment', [JIRA, 'https://acme/att/1', false]]]);
  });

  it('loads statuses for a known account unless loading or younger than a minute', async () => {
    const { store, fake } = await started();
    fake.answers.statuses = () => [{ name: 'Done', cat: 'done' }];
    store.wantStatuses(JIRA, 'ALP-1');
    store.wantStatuses(JIRA, 'ALP-1');
    store.wantStatuses('jira:other.atlassian.net', 'X-1');
    await flush();
    store.wantStatuses(JIRA, 'ALP-1');
    expect(fake.count('statuses')).toBe(1);
    expect(store.statuses(JIRA, 'ALP-1').value).toEqual([{ name: 'Done', cat: 'done' }]);
  });

  it('drops an answer to a list request made before the lists were cleared', async () => {
    const { store, fake } = await started();
    let answer: (l: TicketList) => void = () => undefined;
    fake.answers.tickets = () => new Promise<TicketList>((resolve) => (answer = resolve));
    store.wantList(FOLDER);
    fake.answers.connect = () => trackersView({ version: 2 });
    expect(await store.connectAccount('jira', 'acme.atlassian.net', 'dana@acme.test', 'jira-token-1', () => undefined)).toBe(true);
    answer(list('OLD-1'));
    await flush();
    expect(store.list(FOLDER).value).toBeNull();
  });
});

describe('the tracker store actions', () => {
  const alp1: Link = { account: JIRA, key: 'ALP-1', url: 'u', title: 't', status: 'To Do', cat: 'open', type: 'story', typeLabel: 'Story', at: 0, added: [], posted: false };

  it('connects, tells where the token is kept, and clears the lists and tickets', async () => {
    const { store, fake, toasts } = await started();
    fake.answers.tickets = () => list('ALP-1');
    store.wantList(FOLDER);
    await flush();
    fake.answers.connect = () => trackersView({ version: 3 });
    const failures: string[] = [];
    const fail = (text: string) => void failures.push(text);
    expect(await store.connectAccount('jira', 'https://acme.atlassian.net/', 'dana@acme.test', 'jira-token-1', fail)).toBe(true);
    expect(store.list(FOLDER).at).toBe(0);
    expect(toasts.at(-1)).toEqual({ icon: 'ticket', text: 'Jira connected as **Dana Dev**. The token is in your keyring' });
    fake.answers.connect = () => {
      throw callError('Could not save the token in the keyring: no Secret Service answers');
    };
    expect(await store.connectAccount('jira', 'acme.atlassian.net', 'a@b', '12345678', fail)).toBe(false);
    expect(failures).toEqual(['Could not save the token in the keyring: no Secret Service answers']);
  });

  it('disconnects with the tracker named, or "The tracker" for an unknown account', async () => {
    const { store, fake, toasts } = await started();
    fake.answers.disconnect = () => trackersView({ version: 4, accounts: [] });
    await store.disconnect(JIRA);
    await store.disconnect('ado:gone');
    expect(toasts.map((t) => t.text)).toEqual(['Jira disconnected. Its token is gone from your keyring', 'The tracker disconnected. Its token is gone from your keyring']);
  });

  it('moves a ticket, drops its details, states and every list, and offers a retry on failure', async () => {
    const { store, fake, toasts } = await started();
    fake.answers.tickets = () => list('ALP-1');
    fake.answers.statuses = () => [{ name: 'Done', cat: 'done' }];
    store.wantList(FOLDER);
    store.wantStatuses(JIRA, 'ALP-1');
    await flush();
    fake.answers.move = () => trackersView({ version: 2 });
    expect(await store.move(alp1, 'Done')).toBe(true);
    expect(store.list(FOLDER).at).toBe(0);
    expect(store.statuses(JIRA, 'ALP-1').at).toBe(0);
    expect(toasts.at(-1)).toEqual({ icon: 'ticket', text: '**ALP-1** moved to Done in Jira' });
    fake.answers.move = () => {
      throw callError('Done is not a status ALP-1 can move to');
    };
    expect(await store.move(alp1, 'Done')).toBe(false);
    expect(toasts.at(-1)?.text).toBe('Could not move **ALP-1** in Jira: Done is not a status ALP-1 can move to');
    toasts.at(-1)!.again!();
    expect(fake.count('move')).toBe(3);
  });

  it('links and unlinks cards with their toasts', async () => {
    const { store, fake, toasts } = await started();
    fake.answers.link = () => trackersView({ version: 2, links: { t1: alp1 } });
    expect(await store.link('t1', JIRA, 'ALP-1')).toBe(true);
    expect(fake.calls.at(-1)).toEqual(['link', ['t1', JIRA, 'ALP-1', false, null]]);
    fake.answers.unlink = () => trackersView({ version: 3 });
    await store.unlink('t1');
    fake.answers.link = () => {
      throw callError('ALP-1 is not a ticket of this site');
    };
    expect(await store.link('t1', JIRA, 'ALP-1')).toBe(false);
    expect(toasts.map((t) => [t.icon, t.text])).toEqual([
      ['link', 'Linked **ALP-1** to this card'],
      ['link', 'Unlinked **ALP-1**. Link it again with ⋯ › Link to a ticket…'],
      ['alert', 'ALP-1 is not a ticket of this site'],
    ]);
  });

  it('comments, and adds a comment as a ticked note', async () => {
    const { store, fake, toasts } = await started();
    fake.answers.comment = () => trackersView({ version: 2 });
    fake.answers.noted = () => trackersView({ version: 3 });
    expect(await store.comment(alp1, 'Plan', 't1', 'You posted the plan as a comment', 'Posted the plan to **ALP-1**')).toBe(true);
    const notes: [string, string, string][] = [];
    const board = {
      get: () => ({ tasks: [] }),
      addNote: async (owner: string, kind: Note['kind'], md: string) => {
        notes.push([owner, kind, md]);
        return { id: 'n1' } as Note;
      },
      checkNotes: vi.fn(async () => true),
    };
    await store.addComment(board, 't1', 'session:claude:s1', { id: 'c9', who: 'Ola', text: 'Looks good', at: 1 });
    expect(notes).toEqual([['t1', 'text', 'Ola: Looks good']]);
    expect(board.checkNotes).toHaveBeenCalledWith(['n1'], true);
    expect(fake.calls.at(-1)).toEqual(['noted', ['session:claude:s1', 'c9', 'Ola']]);
    expect(toasts.map((t) => [t.icon, t.text])).toEqual([['check', 'Posted the plan to **ALP-1**'], ['check', "Added Ola's comment as a ticked note"]]);
  });

  it('writes briefs three at a time in order, and records a failure per key', async () => {
    const { store, fake } = await started();
    const waiting: { key: string; done: () => void }[] = [];
    fake.answers.brief = (_a, key) =>
      new Promise((resolve, reject) =>
        waiting.push({ key: key as string, done: () => (key === 'ALP-2' ? reject(callError('Claude Code or Codex is needed to write an overview')) : resolve({ summary: `S ${key}`, todo: [], test: [], at: 1, by: 'claude' })) }),
      );
    const all = store.writeBriefs(['ALP-1', 'ALP-2', 'ALP-3', 'ALP-4'].map((key) => ({ account: JIRA, key })));
    await flush();
    expect(waiting.map((w) => w.key)).toEqual(['ALP-1', 'ALP-2', 'ALP-3']);
    expect(store.brief(JIRA, 'ALP-4').writing).toBe(true);
    void store.writeBrief(JIRA, 'ALP-1', true);
    expect(fake.count('brief')).toBe(3);
    waiting[1].done();
    await flush();
    expect(waiting.map((w) => w.key)).toEqual(['ALP-1', 'ALP-2', 'ALP-3', 'ALP-4']);
    for (const w of waiting) w.done();
    await all;
    expect(store.brief(JIRA, 'ALP-2')).toEqual({ value: null, writing: false, error: 'Claude Code or Codex is needed to write an overview' });
    expect(store.brief(JIRA, 'ALP-4')).toMatchObject({ value: { summary: 'S ALP-4' }, writing: false, error: null });
  });

  it('answers a failed commit sync as a CommitSync with the error', async () => {
    const { store, fake } = await started();
    fake.answers.committed = () => {
      throw callError('The link is gone');
    };
    expect(await store.committed('t1', 'abc', 'msg', true, true)).toEqual({ key: '', status: '', moved: false, commented: false, error: 'The link is gone' });
  });

  it('puts new rules in the view at once and stores the pull request filter', async () => {
    const { store, fake, toasts } = await started();
    let answer: (v: TrackersView) => void = () => undefined;
    fake.answers.setRules = () => new Promise((resolve) => (answer = resolve));
    void store.setRules({ start: false, commit: true, comments: true, plan: true });
    expect(store.get().view.rules.plan).toBe(true);
    answer(trackersView({ version: 2, rules: { start: false, commit: true, comments: true, plan: true } }));
    await flush();
    const storage = memoryStorage();
    const kept = createTrackerStore(fake.client, { window: null, storage });
    kept.setHidePrs(true);
    expect(storage.data.get('harborkit.hidePrs')).toBe('1');
    expect(createTrackerStore(fake.client, { window: null, storage }).get().hidePrs).toBe(true);
    const broken = createTrackerStore(fake.client, { window: null, storage: memoryStorage(true) });
    broken.setToasts((t) => toasts.push(t));
    broken.setHidePrs(true);
    expect(toasts.at(-1)).toEqual({ icon: 'alert', text: 'Could not save the pull request filter' });
  });
});

describe('the tracker store autolink', () => {
  const card = (over: Partial<Card>) => ({ id: 'x', p: FOLDER, title: '', prompt: '', branch: '', managed: false, agent: 'claude', session: '', ...over }) as Card;

  it('links each unlinked session card that names a ticket, once', async () => {
    const { store, fake } = await started(fakeClient(), trackersView({ unlinked: ['session:claude:s3'] }));
    fake.answers.link = () => trackersView({ version: 2 });
    const tasks = [
      card({ id: 'claude:s1', title: 'Fix ALP-12 login' }),
      card({ id: 'claude:s2', branch: 'feature/alp-5-x' }),
      card({ id: 'claude:s3', title: 'ALP-9' }),
      card({ id: 't1', managed: true, title: 'ALP-10' }),
      card({ id: 'claude:s4', p: '/unbound', title: 'ALP-11' }),
      card({ id: 'claude:s5', title: 'nothing here' }),
    ];
    store.autolink({ get: () => ({ tasks }) });
    store.autolink({ get: () => ({ tasks }) });
    expect(fake.calls.filter(([n]) => n === 'link').map(([, a]) => a)).toEqual([
      ['session:claude:s1', JIRA, 'ALP-12', true, 'ALP'],
      ['session:claude:s2', JIRA, 'ALP-5', true, 'ALP'],
    ]);
  });
});

