import { describe, expect, it } from 'vitest';
import type { Session, Task } from '../client/types';
import { type BoardInput, boardCache, buildBoard, hideKey, ownerOf, sameRecord } from './board';
import { round, session, task } from './testRecords';

const NOW = Date.UTC(2026, 0, 15, 12, 0, 0);
const M = 60_000;
const H = 60 * M;

const uuid = (n: number) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;

/** A quiet Claude session in a folder, updated `ago` before NOW. */
function ses(n: number, cwd: string, ago: number, over: Partial<Session> = {}): Session {
  return session({ id: `claude:${uuid(n)}`, cwd, title: `Session ${n}`, started: NOW - ago - H, updated: NOW - ago, ...over });
}

function build(over: Partial<BoardInput>) {
  return buildBoard({
    sessions: [], managed: [], hidden: [], dismissed: new Set(), parents: {}, closed: new Set(), ids: new Map(), order: [], now: NOW, ...over,
  });
}

describe('buildBoard', () => {
  it('keeps 12 session cards per folder but counts them all, with the tasks, in the project, and says how many are shown', () => {
    const sessions = Array.from({ length: 14 }, (_, i) => ses(i + 1, '/w/app', i * M));
    const b = build({ sessions, managed: [task({ id: 't1', project: '/w/app', cwd: '/w/app', created: NOW - H, updated: NOW - H })] });
    expect(b.cards.map((c) => c.id)).toEqual(['t1', ...sessions.slice(0, 12).map((s) => s.id)]);
    expect(b.projects).toEqual([{ id: '/w/app', name: 'app', path: '/w/app', branch: 'main', hue: expect.any(String), sessions: 15, sessionsAll: 14, sessionsShown: 12 }]);
  });

  it('shows a session owned by a task only as the task, also when it ran in the task’s worktree', () => {
    const owned = ses(1, '/w/.worktrees/app-t1', M);
    const other = ses(2, '/w/.worktrees/app-t1', 2 * M);
    const t = task({ id: 't1', project: '/w/app', cwd: '/w/.worktrees/app-t1', session: uuid(1).toUpperCase(), state: 'running', updated: NOW });
    const b = build({ sessions: [owned, other], managed: [t] });
    expect(b.projects.map((p) => p.id)).toEqual(['/w/app']);
    expect(b.cards.map((c) => [c.id, c.p])).toEqual([
      ['t1', '/w/app'],
      [other.id, '/w/app'],
    ]);
    expect(b.cards[0].transcript).toBe(owned.path);
  });

  it('lists dismissed cards as hidden entries, at most 20 per folder, and skips hidden folders before that', () => {
    const sessions = Array.from({ length: 22 }, (_, i) => ses(i + 1, '/w/app', i * M, { title: i === 0 ? '' : `S${i + 1}` }));
    const dismissed = new Set([...sessions.map((s) => `claude:${s.id.slice(7)}`), 'task:t1', 'task:t2']);
    const managed = [task({ id: 't1', project: '/w/app', title: '', updated: 5 }), task({ id: 't2', project: '/w/gone' })];
    const b = build({ sessions, managed, dismissed, hidden: ['/w/gone'] });
    expect(b.cards).toEqual([]);
    expect(b.projects).toEqual([]);
    const entries = b.ghosts.get('/w/app')!;
    expect(entries).toHaveLength(20);
    expect(entries[0]).toEqual({ key: 'task:t1', title: 'Untitled task', agent: 'claude', updated: 5 });
    expect(entries[1]).toEqual({ key: `claude:${uuid(1)}`, title: 'Untitled session', agent: 'claude', updated: NOW });
    expect(b.ghosts.has('/w/gone')).toBe(false);
  });

  it('splits a session with rounds into its latest card and one history card per earlier round', () => {
    const rounds = [
      round({ prompt: 'Write the parser', started: NOW - 3 * H, updated: NOW - 2 * H, steps: [{ t: 'a', s: 'done' }, { t: 'b', s: 'todo' }] }),
      round({ prompt: 'Now the tests', started: NOW - 2 * H, updated: NOW - H, steps: [{ t: 'c', s: 'done' }] }),
      round({ prompt: 'Ship it', started: NOW - H, updated: NOW - 30 * M, summary: 'Shipped' }),
    ];
    const s = ses(1, '/w/app', 30 * M, { rounds, roundsCut: 1 });
    const b = build({ sessions: [s] });
    expect(b.cards.map((c) => [c.id, c.title, c.rounds])).toEqual([[s.id, 'Ship it', 4]]);
    expect(b.history.map((c) => [c.id, c.title, c.round, c.shut ?? null])).toEqual([
      [`${s.id}~2`, 'Write the parser', { of: s.id, at: 2, count: 4 }, 'later'],
      [`${s.id}~3`, 'Now the tests', { of: s.id, at: 3, count: 4 }, null],
    ]);
  });

  it('closes the open todos of a card whose round key the user closed', () => {
    const s = ses(1, '/w/app', 3 * H, { steps: [{ t: 'a', s: 'done' }, { t: 'b', s: 'active' }] });
    const b = build({ sessions: [s], closed: new Set([`${s.id}~1`]) });
    expect(b.cards[0].steps).toEqual([{ t: 'a', s: 'done' }, { t: 'b', s: 'closed' }]);
    expect(b.cards[0].shut).toBe('you');
  });

  it('names folders named alike by their parent folder', () => {
    const b = build({ sessions: [ses(1, '/home/me/a/app', M), ses(2, '/home/me/b/app', 2 * M), ses(3, '/home/me/b/web', 3 * M)] });
    expect(b.projects.map((p) => p.name)).toEqual(['app · ~/a', 'app · ~/b', 'web']);
  });

  it('gives session cards the parent recorded under their owner key, and leaves task cards their own', () => {
    const s = ses(1, '/w/app', M);
    const t = task({ id: 't1', project: '/w/app', parent: null });
    const owner = `session:claude:${uuid(1)}`;
    const b = build({ sessions: [s], managed: [t], parents: { [owner]: 't1', t1: 'nonsense' } });
    const card = b.cards.find((c) => c.id === s.id)!;
    expect(ownerOf(card)).toBe(owner);
    expect(card.parent).toBe('t1');
    expect(b.cards.find((c) => c.id === 't1')!.parent).toBeNull();
    expect(hideKey(card)).toBe(`claude:${uuid(1)}`);
    expect(hideKey(b.cards[0])).toBe('task:t1');
  });

  it('puts new projects in front in the order met and keeps the others in place', () => {
    const first = build({ sessions: [ses(1, '/w/a', M), ses(2, '/w/b', 2 * M)] });
    expect(first.order).toEqual(['/w/a', '/w/b']);
    const managed: Task[] = [task({ id: 't1', project: '/w/c' })];
    const next = build({ sessions: [ses(2, '/w/b', 0), ses(3, '/w/d', M)], managed, order: first.order, ids: first.ids });
    expect(next.order).toEqual(['/w/c', '/w/d', '/w/b']);
    expect(next.projects.map((p) => p.id)).toEqual(next.order);
  });

  it('makes the feed from every card event, newest first, 40 at most, titles without bold marks', () => {
    const sessions = Array.from({ length: 30 }, (_, i) =>
      ses(i + 1, `/w/p${i % 3}`, i * M, { title: `**S${i + 1}**`, events: [{ k: 'info', h: 'one', at: NOW - i * 2 }, { k: 'info', h: 'two', at: NOW - i * 2 - 1 }] }),
    );
    const b = build({ sessions });
    expect(b.feed).toHaveLength(40);
    expect(b.feed[0]).toEqual({ k: 'info', h: '**S1**: one', at: NOW, id: sessions[0].id });
    expect(b.feed.map((f) => f.at)).toEqual([...b.feed.map((f) => f.at)].sort((x, y) => y - x));
    expect(b.feed[39].at).toBe(NOW - 39);
  });
});

describe('the board cache', () => {
  it('keeps the cards of unchanged records and makes new ones for what changed', () => {
    // The cache holds while the closed todos and the parents are the same objects, as the store keeps them.
    const cache = { cache: boardCache(), closed: new Set<string>(), parents: {} };
    const s1 = ses(1, '/w/app', 30 * M);
    const s2 = ses(2, '/w/app', 31 * M);
    const t = task({ id: 't1', project: '/w/app', state: 'done', deps: ['x'], created: NOW - H, updated: NOW - H });
    const first = build({ sessions: [s1, s2], managed: [t], ...cache });
    // The same task as a newly parsed record, and a session that changed.
    const again = build({ sessions: [s1, { ...s2, title: 'Renamed' }], managed: [{ ...t, deps: ['x'] }], ...cache, order: first.order, ids: first.ids });
    expect(again.cards[0]).toBe(first.cards[0]);
    expect(again.cards[1]).toBe(first.cards[1]);
    expect(again.cards[2]).not.toBe(first.cards[2]);
    expect(again.cards[2].title).toBe('Renamed');
    const moved = build({ sessions: [s1, s2], managed: [{ ...t, deps: ['y'] }], ...cache, now: NOW + 3 * H });
    expect(moved.cards[0]).not.toBe(first.cards[0]);
    expect(moved.cards[0].deps).toEqual(['y']);
    // Older than two hours now: the sessions' status moved from idle to done, so their cards are new.
    expect(moved.cards[1]).not.toBe(first.cards[1]);
    expect(moved.cards[1].status).toBe('done');
  });

  it('compares records one level deep', () => {
    expect(sameRecord({ a: 1, b: ['x'] }, { a: 1, b: ['x'] })).toBe(true);
    expect(sameRecord({ a: 1, b: ['x'] }, { a: 1, b: ['y'] })).toBe(false);
    expect(sameRecord({ a: 1 }, { a: 1, c: undefined })).toBe(false);
    expect(sameRecord({ a: { n: 1 } }, { a: { n: 1 } })).toBe(false);
  });
});
