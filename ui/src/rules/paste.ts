// paste.ts: what a pasted text is (a link or a command), whether the menu already has it,
// and the title, alias, folder and browser a new entry gets.
import type { TrayItem } from '../client/types';
import { type Os, linkHost, terminalName } from './display';
import type { MenuEntry } from './menuSearch';

export interface Paste {
  kind: 'url' | 'command';
  value: string;
  /** The text said so itself ("https://…", or a "$ " prefix). */
  explicit: boolean;
}

export const COMMAND_WORDS = new Set(
  ('cd npm npx yarn pnpm bun adb xcrun emulator open git brew docker kubectl cargo rustup python python3 pip pip3 node deno sh bash zsh echo ' +
    'cat ls rm cp mv mkdir touch make gradle pod flutter dart code curl wget ssh scp rsync sudo export pbcopy pbpaste caffeinate killall kill ' +
    'lsof defaults launchctl osascript security expo eas fastlane xcodebuild swift go java mvn dotnet az gh aws gcloud terraform ollama claude ' +
    'codex watchman react-native').split(' '),
);

const BARE_HOST = /^(?:www\.)?(?:[A-Za-z0-9-]+\.)+[A-Za-z]{2,}(?::\d+)?(?:\/\S*)?$/;

export function recognisePaste(text: string): Paste | null {
  const trimmed = text.trim();
  if (!trimmed) return null;
  if (/^https?:\/\/\S+$/i.test(trimmed)) return { kind: 'url', value: trimmed, explicit: true };
  if (BARE_HOST.test(trimmed)) return { kind: 'url', value: `https://${trimmed}`, explicit: false };
  const stripped = trimmed.replace(/^\$\s+/, '');
  if (stripped !== trimmed) return { kind: 'command', value: stripped, explicit: true };
  if (!/\s/.test(trimmed)) return null;
  const first = trimmed.split(/\s/)[0];
  const looksLikeCommand =
    COMMAND_WORDS.has(first) ||
    /^(?:\.\/|\.\.\/|~\/|\/)/.test(first) ||
    /^[A-Z_][A-Z0-9_]*=/.test(first) ||
    /&&|\|\||[|;<>`]|\$\(/.test(trimmed);
  return looksLikeCommand ? { kind: 'command', value: trimmed, explicit: false } : null;
}

/** Equal after trimming, dropping trailing "/" and lower-casing. */
export function sameValue(a: string, b: string): boolean {
  const norm = (t: string) => t.trim().replace(/\/+$/, '').toLowerCase();
  return norm(a) === norm(b);
}

function entryValue(item: TrayItem): string {
  return (item.type === 'url' ? item.url ?? '' : item.command ?? '').trim();
}

function hostOf(url: string): string | null {
  try {
    return new URL(url).host.replace(/^www\./, '').toLowerCase();
  } catch {
    return null;
  }
}

export function findDuplicates(entries: MenuEntry[], paste: Paste): { known: MenuEntry[]; sameSite: MenuEntry[] } {
  const known = entries.filter((e) => sameValue(entryValue(e.item), paste.value));
  if (paste.kind !== 'url') return { known, sameSite: [] };
  const host = hostOf(paste.value);
  const sameSite = entries
    .filter((e) => e.item.type === 'url' && !known.includes(e) && host !== null && hostOf(e.item.url ?? '') === host)
    .slice(0, 5);
  return { known, sameSite };
}

export function suggestTitle(paste: Paste): string {
  if (paste.kind === 'command') {
    const chars = Array.from(paste.value.replace(/^\s*cd\s+\S+\s*&&\s*/, ''));
    return chars.length > 48 ? `${chars.slice(0, 47).join('')}…` : chars.join('');
  }
  let url: URL;
  try {
    url = new URL(paste.value);
  } catch {
    return paste.value;
  }
  const segments = url.pathname
    .split('/')
    .filter(Boolean)
    .map((s) => {
      try {
        return decodeURIComponent(s);
      } catch {
        return s;
      }
    })
    .filter((s) => !s.startsWith('_') && !/^\d+$/.test(s));
  if (segments.length) return segments.slice(-2).join(' · ');
  return url.host.replace(/^www\./, '');
}

/** The aliases of every item of the menu, trimmed and in lower case. */
export function aliasesInUse(items: TrayItem[]): Set<string> {
  const used = new Set<string>();
  const walk = (list: TrayItem[]) => {
    for (const item of list) {
      const alias = (item.alias ?? '').trim().toLowerCase();
      if (alias) used.add(alias);
      if (item.items) walk(item.items);
    }
  };
  walk(items);
  return used;
}

/** The first three words of the title, accents removed, joined by "-"; numbered when taken. */
export function suggestAlias(title: string, used: ReadonlySet<string>): string {
  const plain = title.toLowerCase().normalize('NFKD').replace(/[\u0300-\u036f]/g, '');
  const words = plain.split(/[^a-z0-9]+/).filter(Boolean);
  const base = words.slice(0, 3).join('-') || 'item';
  if (!used.has(base)) return base;
  for (let n = 2; ; n++) if (!used.has(`${base}-${n}`)) return `${base}-${n}`;
}

/** An alias as the user typed it, made valid: lower case, blanks as "-", only a–z, 0–9, ".", "_", "-". */
export function cleanAlias(text: string): string {
  return text.toLowerCase().replace(/\s+/g, '-').replace(/[^a-z0-9._-]/g, '');
}

/** The other entry that already uses this alias, if any. */
export function aliasOwner(entries: MenuEntry[], alias: string, path: number[] | null): MenuEntry | null {
  const wanted = alias.trim().toLowerCase();
  if (!wanted) return null;
  const samePath = (p: number[]) => path !== null && p.length === path.length && p.every((x, i) => x === path[i]);
  return entries.find((e) => !samePath(e.path) && (e.item.alias ?? '').trim().toLowerCase() === wanted) ?? null;
}

export function aliasTakenText(alias: string, owner: MenuEntry): string {
  return `${alias} is already used by ${owner.item.title?.trim() || 'another item'}`;
}

function commandHead(command: string): string {
  const trimmed = command.trim();
  const cd = /^cd\s+\S+/.exec(trimmed);
  return cd ? cd[0].replace(/\s+/, ' ') : trimmed.split(/\s/)[0];
}

/** The menu a new entry goes into: beside a link of the same site or a command with the same head. */
export function suggestFolder(entries: MenuEntry[], paste: Paste): number[] {
  let match: MenuEntry | undefined;
  if (paste.kind === 'url') {
    const host = hostOf(paste.value);
    match = entries.find((e) => e.item.type === 'url' && host !== null && hostOf(e.item.url ?? '') === host);
  } else {
    const head = commandHead(paste.value);
    match = entries.find((e) => e.item.type !== 'url' && commandHead(e.item.command ?? '') === head);
  }
  return match ? match.path.slice(0, -1) : [];
}

/** The browser of the same site's first link that names one, else the one most links name. */
export function suggestBrowser(entries: MenuEntry[], url: string): string | null {
  const host = hostOf(url);
  const links = entries.filter((e) => e.item.type === 'url');
  const sameSite = links.find((e) => host !== null && hostOf(e.item.url ?? '') === host && e.item.browserName?.trim());
  if (sameSite) return sameSite.item.browserName!.trim();
  const counts = new Map<string, number>();
  for (const e of links) {
    const name = e.item.browserName?.trim();
    if (name) counts.set(name, (counts.get(name) ?? 0) + 1);
  }
  let best: string | null = null;
  let most = 0;
  for (const [name, n] of counts) if (n > most) [best, most] = [name, n];
  return best;
}

/** A typed link with a scheme stays; anything else gets "https://". */
export function normaliseLink(text: string): string {
  const trimmed = text.trim();
  return /^[A-Za-z][A-Za-z0-9+.-]*:\/\//.test(trimmed) ? trimmed : `https://${trimmed}`;
}

const BROWSERS: Record<string, string> = {
  'google chrome': 'Chrome', chrome: 'Chrome', safari: 'Safari', firefox: 'Firefox', arc: 'Arc',
  'microsoft edge': 'Edge', msedge: 'Edge', brave: 'Brave', 'brave browser': 'Brave',
};

export function shortBrowserName(name: string): string {
  return BROWSERS[name.trim().toLowerCase()] ?? name.trim();
}

/** What the popover or launcher says after running an item. */
export function runResultText(item: TrayItem, terminal: string | null, os: Os): string {
  if (item.type === 'url') {
    const browser = item.browserName?.trim();
    const shown = browser ? (os === 'windows' ? shortBrowserName(browser) : browser) : '';
    return `Opened ${linkHost(item.url ?? '')}${shown ? ` in ${shown}` : ''}`;
  }
  if (item.type === 'script') return `Ran silently: ${item.command ?? ''}`;
  return `Running in ${terminalName(os, terminal)}: ${item.command ?? ''}`;
}
