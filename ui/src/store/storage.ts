// storage.ts: the interface's own small records in the web view's local storage, which the
// three windows share and the core never sees.
//
// Every key is "harborkit.<name>". Every read is guarded: a missing key, a value that does
// not parse or has the wrong shape, or storage that cannot be read gives the key's default.
// Every write is guarded too: a failed write answers false and the caller keeps its
// in-memory value (three keys name a notice for that case).
import { type RecentRun, RECENT_LIMIT, parseRecent } from '../rules/menuSearch';

export interface StorageLike {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

interface KeyDef<T> {
  /** The value of a stored text; null means the key is absent. */
  read(raw: string | null): T;
  /** The value when storage itself cannot be read. */
  unreadable?: T;
  write(value: T): string;
  /** The notice shown when a write fails. */
  notice?: string;
}

type Json = unknown;

function parse(raw: string | null): Json {
  if (raw === null) return undefined;
  try {
    return JSON.parse(raw);
  } catch {
    return undefined;
  }
}

const isObject = (v: Json): v is Record<string, Json> => typeof v === 'object' && v !== null && !Array.isArray(v);
const isFiniteNumber = (v: Json): v is number => typeof v === 'number' && Number.isFinite(v);
const texts = (v: Json): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
const json = <T,>(value: T) => JSON.stringify(value);
const flag = (on: boolean) => (on ? '1' : '0');

/** A number inside its limits, else the default (not the nearest limit). */
function within(v: Json, min: number, max: number, fallback: number): number {
  return isFiniteNumber(v) && v >= min && v <= max ? v : fallback;
}

/** A number clamped to its limits; the default when it is no number. */
function clamped(v: Json, min: number, max: number, fallback: number): number {
  return isFiniteNumber(v) ? Math.min(max, Math.max(min, v)) : fallback;
}

function textMap(v: Json): Record<string, string> {
  const out: Record<string, string> = {};
  if (isObject(v)) for (const [k, x] of Object.entries(v)) if (typeof x === 'string') out[k] = x;
  return out;
}

export type Places = Record<string, Record<string, { x: number; y: number }>>;
export interface Sides { left: boolean; right: boolean; lw: number }
export interface Alerts { badge: boolean; notify: boolean }
export interface GitPanels { left: number; right: number; noLeft: boolean; noRight: boolean; shut: string[] }
export interface GitCols { br: number; hash: number; who: number; mail: number; when: number }
export interface GitChanges { lists: number; staged: number; msg: number }
export interface TicketPick {
  include: { desc: boolean; criteria: boolean; images: boolean; comments: boolean };
  planFirst: boolean;
  own: boolean;
  agent: 'claude' | 'codex';
}
export type Onboard = 'slides' | 'tour' | 'done' | null;

// The date column holds a whole "dd.mm.yyyy hh:mm" in the monospace face.
const GIT_COLS: GitCols = { br: 170, hash: 62, who: 140, mail: 190, when: 132 };
const TICKET_PICK: TicketPick = { include: { desc: true, criteria: true, images: true, comments: false }, planFirst: true, own: true, agent: 'claude' };

function readSkillRuns(v: Json): Record<string, string[]> {
  const out: Record<string, string[]> = {};
  if (isObject(v)) for (const [project, list] of Object.entries(v)) out[project] = texts(list).slice(0, 10);
  return out;
}

export const KEYS = {
  recent: {
    read: (raw) => parseRecent(parse(raw)).slice(0, RECENT_LIMIT),
    write: (v) => json(v.slice(0, RECENT_LIMIT)),
  } as KeyDef<RecentRun[]>,
  hiddenFolders: { read: (raw) => texts(parse(raw)), write: json, notice: 'Could not save the hidden folders' } as KeyDef<string[]>,
  parents: { read: (raw) => textMap(parse(raw)), write: json, notice: 'Could not save where this card belongs' } as KeyDef<Record<string, string>>,
  closedTodos: {
    read: (raw) => texts(parse(raw)).slice(-400),
    write: (v) => json(v.slice(-400)),
    notice: 'Could not save the closed todos',
  } as KeyDef<string[]>,
  places: {
    read: (raw) => {
      const out: Places = {};
      const v = parse(raw);
      if (!isObject(v)) return out;
      for (const [project, cards] of Object.entries(v)) {
        if (!isObject(cards)) continue;
        const kept: Places[string] = {};
        for (const [id, xy] of Object.entries(cards)) if (isObject(xy) && isFiniteNumber(xy.x) && isFiniteNumber(xy.y)) kept[id] = { x: xy.x, y: xy.y };
        out[project] = kept;
      }
      return out;
    },
    write: json,
  } as KeyDef<Places>,
  dynamicCards: { read: (raw) => raw !== '0', write: flag } as KeyDef<boolean>,
  foldedNotes: { read: (raw) => texts(parse(raw)), write: json } as KeyDef<string[]>,
  project: { read: (raw) => raw ?? '', write: (v) => v } as KeyDef<string>,
  sides: {
    read: (raw) => {
      const v = parse(raw);
      const o = isObject(v) ? v : {};
      return { left: o.left !== false, right: o.right !== false, lw: within(o.lw, 280, 520, 340) };
    },
    write: json,
  } as KeyDef<Sides>,
  panelW: { read: (raw) => within(parse(raw), 320, 760, 360), write: (v) => String(v) } as KeyDef<number>,
  alerts: {
    read: (raw) => {
      const v = parse(raw);
      const o = isObject(v) ? v : {};
      return { badge: o.badge !== false, notify: o.notify !== false };
    },
    write: json,
  } as KeyDef<Alerts>,
  codexMeter: { read: (raw) => (raw === 'secondary' ? 'secondary' : 'primary'), write: (v) => v } as KeyDef<'primary' | 'secondary'>,
  statsNote: {
    read: (raw) => {
      const v = parse(raw);
      return isFiniteNumber(v) ? v : null;
    },
    unreadable: 0,
    write: (v) => String(v ?? 0),
  } as KeyDef<number | null>,
  onboard: {
    read: (raw) => (raw === 'slides' || raw === 'tour' || raw === 'done' ? raw : null),
    unreadable: 'done',
    write: (v) => v ?? '',
  } as KeyDef<Onboard>,
  gitAll: { read: (raw) => raw !== '0', write: flag } as KeyDef<boolean>,
  gitPanels: {
    read: (raw) => {
      const v = parse(raw);
      const o = isObject(v) ? v : {};
      return {
        left: clamped(o.left, 200, 480, 270),
        right: clamped(o.right, 320, 680, 420),
        noLeft: o.noLeft === true,
        noRight: o.noRight === true,
        shut: Array.isArray(o.shut) ? texts(o.shut) : ['@remote'],
      };
    },
    write: json,
  } as KeyDef<GitPanels>,
  gitCols: {
    read: (raw) => {
      const v = parse(raw);
      const o = isObject(v) ? v : {};
      const out = { ...GIT_COLS };
      for (const k of Object.keys(GIT_COLS) as (keyof GitCols)[]) out[k] = clamped(o[k], 40, 400, GIT_COLS[k]);
      return out;
    },
    write: json,
  } as KeyDef<GitCols>,
  gitAgent: { read: (raw) => (raw === 'codex' ? 'codex' : 'claude'), write: (v) => v } as KeyDef<'claude' | 'codex'>,
  gitChanges: {
    read: (raw) => {
      const v = parse(raw);
      const o = isObject(v) ? v : {};
      return { lists: clamped(o.lists, 220, 1400, 520), staged: clamped(o.staged, 0.1, 0.9, 0.5), msg: clamped(o.msg, 40, 480, 64) };
    },
    write: json,
  } as KeyDef<GitChanges>,
  hidePrs: { read: (raw) => raw === '1', write: flag } as KeyDef<boolean>,
  ticketPick: {
    read: (raw) => {
      const v = parse(raw);
      const o = isObject(v) ? v : {};
      const inc = isObject(o.include) ? o.include : {};
      const bool = (x: Json, d: boolean) => (typeof x === 'boolean' ? x : d);
      return {
        include: {
          desc: bool(inc.desc, TICKET_PICK.include.desc),
          criteria: bool(inc.criteria, TICKET_PICK.include.criteria),
          images: bool(inc.images, TICKET_PICK.include.images),
          comments: bool(inc.comments, TICKET_PICK.include.comments),
        },
        planFirst: bool(o.planFirst, TICKET_PICK.planFirst),
        own: bool(o.own, TICKET_PICK.own),
        agent: o.agent === 'codex' ? 'codex' : o.agent === 'claude' ? 'claude' : TICKET_PICK.agent,
      };
    },
    write: json,
  } as KeyDef<TicketPick>,
  skillRuns: { read: (raw) => readSkillRuns(parse(raw)), write: json } as KeyDef<Record<string, string[]>>,
  skillGroupBy: { read: (raw) => (raw === 'name' || raw === 'pack' ? raw : null), write: (v) => v ?? '' } as KeyDef<'name' | 'pack' | null>,
  skillFolds: {
    read: (raw) => {
      const out: Record<string, Record<string, boolean>> = {};
      const v = parse(raw);
      if (!isObject(v)) return out;
      for (const [project, groups] of Object.entries(v)) {
        if (!isObject(groups)) continue;
        out[project] = {};
        for (const [k, open] of Object.entries(groups)) if (typeof open === 'boolean') out[project][k] = open;
      }
      return out;
    },
    write: json,
  } as KeyDef<Record<string, Record<string, boolean>>>,
  autoAnalyse: { read: (raw) => raw !== '0', write: flag } as KeyDef<boolean>,
};

export type KeyName = keyof typeof KEYS;
export type KeyValue<K extends KeyName> = (typeof KEYS)[K] extends KeyDef<infer T> ? T : never;

export const storageKey = (name: string) => `harborkit.${name}`;

function defaultStore(): StorageLike | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** The stored value of a key, or its default. */
export function load<K extends KeyName>(name: K, store: StorageLike | null = defaultStore()): KeyValue<K> {
  const def = KEYS[name] as unknown as KeyDef<KeyValue<K>>;
  let raw: string | null;
  try {
    if (!store) throw new Error('no storage');
    raw = store.getItem(storageKey(name));
  } catch {
    return 'unreadable' in def ? (def.unreadable as KeyValue<K>) : def.read(null);
  }
  return def.read(raw);
}

/** Stores a value; false when storage refused it (the caller keeps its in-memory value). */
export function save<K extends KeyName>(name: K, value: KeyValue<K>, store: StorageLike | null = defaultStore()): boolean {
  const def = KEYS[name] as unknown as KeyDef<KeyValue<K>>;
  try {
    if (!store) return false;
    store.setItem(storageKey(name), def.write(value));
    return true;
  } catch {
    return false;
  }
}

/** The notice to show when saving this key failed, if the key has one. */
export function saveNotice(name: KeyName): string | null {
  return (KEYS[name] as KeyDef<unknown>).notice ?? null;
}

/** Skill run counts: the stored ones, else built from the recent skill runs with count 1 each. */
export function loadSkillUse(store: StorageLike | null = defaultStore()): Record<string, Record<string, number>> {
  let raw: string | null = null;
  try {
    raw = store ? store.getItem(storageKey('skillUse')) : null;
  } catch {
    raw = null;
  }
  const v = parse(raw);
  if (raw === null || !isObject(v)) {
    const out: Record<string, Record<string, number>> = {};
    for (const [project, keys] of Object.entries(load('skillRuns', store))) out[project] = Object.fromEntries(keys.map((k) => [k, 1]));
    return out;
  }
  const out: Record<string, Record<string, number>> = {};
  for (const [project, counts] of Object.entries(v)) {
    if (!isObject(counts)) continue;
    out[project] = {};
    for (const [k, n] of Object.entries(counts)) if (isFiniteNumber(n) && n > 0) out[project][k] = n;
  }
  return out;
}

export function saveSkillUse(value: Record<string, Record<string, number>>, store: StorageLike | null = defaultStore()): boolean {
  try {
    if (!store) return false;
    store.setItem(storageKey('skillUse'), json(value));
    return true;
  } catch {
    return false;
  }
}

/** Places with one card moved; the project's places of cards that no longer exist are dropped (lane places stay). */
export function placeCard(places: Places, project: string, id: string, xy: { x: number; y: number }, liveIds: ReadonlySet<string>): Places {
  const kept: Places[string] = {};
  for (const [key, at] of Object.entries(places[project] ?? {})) if (key.startsWith('lane:') || liveIds.has(key)) kept[key] = at;
  kept[id] = xy;
  return { ...places, [project]: kept };
}
