import { describe, expect, it } from 'vitest';
import type { TrayItem } from '../client/types';
import { flattenMenu } from './menuSearch';
import {
  aliasOwner, aliasTakenText, aliasesInUse, cleanAlias, findDuplicates, normaliseLink, recognisePaste, runResultText, suggestAlias,
  suggestBrowser, suggestFolder, suggestTitle,
} from './paste';

describe('recognisePaste', () => {
  it.each([
    ['', null],
    ['  https://Example.com/a?b=1  ', { kind: 'url', value: 'https://Example.com/a?b=1', explicit: true }],
    ['HTTP://x.y', { kind: 'url', value: 'HTTP://x.y', explicit: true }],
    ['github.com/org/repo/pulls', { kind: 'url', value: 'https://github.com/org/repo/pulls', explicit: false }],
    ['www.example.co:8080', { kind: 'url', value: 'https://www.example.co:8080', explicit: false }],
    ['example.c', null],
    ['git status --short', { kind: 'command', value: 'git status --short', explicit: false }],
    ['hello world', null],
    ['$   make all', { kind: 'command', value: 'make all', explicit: true }],
    ['NODE_ENV=production node server.js', { kind: 'command', value: 'NODE_ENV=production node server.js', explicit: false }],
    ['node_env=x run', null],
    ['./run.sh fast', { kind: 'command', value: './run.sh fast', explicit: false }],
    ['build it && ship', { kind: 'command', value: 'build it && ship', explicit: false }],
    ['show $(date)', { kind: 'command', value: 'show $(date)', explicit: false }],
    ['ls', null],
  ])('%j', (text, want) => {
    expect(recognisePaste(text)).toEqual(want);
  });
});

const items: TrayItem[] = [
  { type: 'url', title: 'PRs', url: 'https://github.com/Org/Repo/pulls/', browserName: 'Firefox' },
  { type: 'menu', title: 'Work', items: [
    { type: 'url', title: 'Issues', url: 'https://www.github.com/org/repo/issues', alias: 'Iss' },
    { type: 'command', title: 'Serve', command: 'cd ~/app && npm start', alias: 'serve' },
  ] },
  { type: 'url', title: 'Mail', url: 'https://mail.example', browserName: 'Chrome' },
  { type: 'url', title: 'Cal', url: 'https://cal.example', browserName: 'Chrome' },
];
const entries = flattenMenu(items);

describe('duplicates and suggestions', () => {
  it('finds the same address despite a trailing "/" and letter case', () => {
    const paste = recognisePaste('https://github.com/org/repo/pulls')!;
    const { known, sameSite } = findDuplicates(entries, paste);
    expect(known.map((e) => e.item.title)).toEqual(['PRs']);
    expect(sameSite.map((e) => e.item.title)).toEqual(['Issues']);
  });

  it.each([
    [{ kind: 'command', value: 'cd ~/app && npm run build:production -- --watch --verbose --color', explicit: false }, 'npm run build:production -- --watch --verbose -…'],
    [{ kind: 'command', value: 'echo aaaaaaaaa bbbbbbbbb ccccccccc ddddddddddd eeee', explicit: false }, 'echo aaaaaaaaa bbbbbbbbb ccccccccc ddddddddddd …'],
    [{ kind: 'command', value: 'cd "/my dir" && make', explicit: false }, 'cd "/my dir" && make'],
    [{ kind: 'url', value: 'https://github.com/org/my%20repo/pull/123', explicit: false }, 'my repo · pull'],
    [{ kind: 'url', value: 'https://www.example.com/_next/42', explicit: false }, 'example.com'],
    [{ kind: 'url', value: 'not a url', explicit: false }, 'not a url'],
  ] as const)('title of %j', (paste, want) => {
    expect(suggestTitle(paste)).toBe(want);
  });

  it('suggests an alias of three words without accents, numbered when taken', () => {
    expect(suggestAlias('Déjà Vu Über Café', new Set())).toBe('deja-vu-uber');
    expect(suggestAlias('Déjà Vu Über Café', new Set(['deja-vu-uber']))).toBe('deja-vu-uber-2');
    expect(suggestAlias('Déjà Vu Über Café', new Set(['deja-vu-uber', 'deja-vu-uber-2']))).toBe('deja-vu-uber-3');
    expect(suggestAlias('!!!', new Set())).toBe('item');
    expect(suggestAlias('ﬁle Ⅳ', new Set())).toBe('file-iv');
    expect([...aliasesInUse(items)].sort()).toEqual(['iss', 'serve']);
  });

  it('cleans a typed alias and finds who already uses it', () => {
    expect(cleanAlias('  My Fav.Link_1 ! ')).toBe('-my-fav.link_1--');
    const owner = aliasOwner(entries, ' ISS ', [0])!;
    expect(aliasTakenText('iss', owner)).toBe('iss is already used by Issues');
    expect(aliasOwner(entries, 'iss', [1, 0])).toBeNull();
    expect(aliasOwner(entries, '', null)).toBeNull();
  });

  it('puts a new entry beside its site or its command head', () => {
    expect(suggestFolder(entries, recognisePaste('www.github.com/x')!)).toEqual([]);
    expect(suggestFolder(entries, recognisePaste('$ cd ~/app && npm test')!)).toEqual([1]);
    expect(suggestFolder(entries, recognisePaste('$ make')!)).toEqual([]);
  });

  it('suggests the browser of the same site, else the most named one', () => {
    expect(suggestBrowser(entries, 'https://github.com/new')).toBe('Firefox');
    expect(suggestBrowser(entries, 'https://elsewhere.example')).toBe('Chrome');
    expect(suggestBrowser([], 'https://elsewhere.example')).toBeNull();
  });

  it('puts https:// before a link without a scheme', () => {
    expect(normaliseLink('example.com')).toBe('https://example.com');
    expect(normaliseLink('ftp://files.example')).toBe('ftp://files.example');
  });

  it('says what a run did', () => {
    expect(runResultText(items[0], null, 'linux')).toBe('Opened github.com in Firefox');
    expect(runResultText({ type: 'url', url: 'https://www.a.example/x' }, null, 'linux')).toBe('Opened a.example');
    expect(runResultText({ type: 'url', url: 'https://a.example', browserName: 'Google Chrome' }, null, 'windows')).toBe('Opened a.example in Chrome');
    expect(runResultText({ type: 'command', command: 'npm test' }, 'Konsole', 'linux')).toBe('Running in Konsole: npm test');
    expect(runResultText({ type: 'command', command: 'npm test' }, null, 'linux')).toBe('Running in Terminal: npm test');
    expect(runResultText({ type: 'script', command: 'make' }, null, 'linux')).toBe('Ran silently: make');
  });
});
