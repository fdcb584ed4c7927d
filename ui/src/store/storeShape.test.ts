// Stores have one shape: each is made by createStore (state, subscribe, actions) or is a plain
// module of functions a store owns, and none is a class with its own listener set. React stays
// out of them except in the one hook beside createStore (useStore.ts) that views read through.
// A shared store is reached one way, through the getter pageStore makes; no production module
// exports an override for tests, which get fresh stores from test/page.ts instead.
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative, resolve, sep } from 'node:path';
import { describe, expect, it } from 'vitest';

const STORE = __dirname;
const SRC = resolve(__dirname, '..');
/** The one store file that may import React: the hook views read stores through. */
const REACT_HOOKS = new Set(['useStore.ts']);

const withoutComments = (source: string) => source.replace(/\/\*[\s\S]*?\*\//g, '').replace(/\/\/.*$/gm, '');

/** The classes `source` declares. */
const classes = (source: string) => [...withoutComments(source).matchAll(/^\s*(?:export\s+)?(?:default\s+)?(?:abstract\s+)?class\s+(\w+)/gm)].map((m) => m[1]);

/** True when `source` imports React or React DOM, as values or as types. */
const importsReact = (source: string) => /\bfrom\s*['"]react(?:-dom)?(?:\/[\w-]+)?['"]|\bimport\s*\(\s*['"]react/.test(withoutComments(source));

/** The names `source` exports that exist only for tests: `…ForTests`, or one store put in or reset by hand (`resetSharedUpdateStore`). */
const testOverrides = (source: string) =>
  [...withoutComments(source).matchAll(/^\s*export\s+(?:async\s+)?(?:function\s*\*?|const|let|var)\s+(\w+)/gm)]
    .map((m) => m[1])
    .filter((name) => /ForTests?$|^(?:reset|provide|override|replace)\w*(?:Store|Tracker|Client)s?$/.test(name));

/** Module-level holders of one store (`let shared: X | null`, a WeakMap of stores): a second way to a singleton. */
const ownSingletons = (source: string) =>
  [...withoutComments(source).matchAll(/^(?:let\s+(\w+)\s*:\s*\w+\s*\|\s*null|const\s+(\w+)\s*=\s*new\s+WeakMap\b)/gm)].map((m) => m[1] ?? m[2]);

const isTestFile = (name: string) => /\.test\.tsx?$/.test(name) || /^test[A-Z]\w*\.ts$/.test(name);

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return entry.name === 'test' ? [] : sourceFiles(path);
    return /\.tsx?$/.test(entry.name) && !isTestFile(entry.name) ? [path] : [];
  });
}

const storeFiles = () => sourceFiles(STORE).map((file) => relative(STORE, file).split(sep).join('/'));
const read = (dir: string, name: string) => readFileSync(join(dir, name), 'utf8');

describe('the shape of the stores', () => {
  it('finds the classes, React imports, test overrides and own singletons of a source', () => {
    expect(classes('export class BoardStore {\n}\nclass Cache<T> {}')).toEqual(['BoardStore', 'Cache']);
    expect(classes('// a class of its own\nconst kind = "class";\nexport function createStore() {}')).toEqual([]);
    expect(importsReact("import { useEffect } from 'react';")).toBe(true);
    expect(importsReact("import type { ReactNode } from 'react';")).toBe(true);
    expect(importsReact("import { createRoot } from 'react-dom/client';")).toBe(true);
    expect(importsReact("import { useStore } from './useStore';")).toBe(false);
    expect(testOverrides('export function useTrackersForTests(s) {}\nexport function resetSharedUpdateStore() {}\nexport const provideKitStores = () => 0;'))
      .toEqual(['useTrackersForTests', 'resetSharedUpdateStore', 'provideKitStores']);
    expect(testOverrides('export function resetText() {}\nexport const trackersStore = pageStore(make);')).toEqual([]);
    expect(testOverrides('export function replacePageBridge(next) {}\nexport function forgetPageStores() {}')).toEqual([]);
    expect(ownSingletons('let shared: UsageStore | null = null;\nconst perCore = new WeakMap<object, X>();\nlet seq = 0;')).toEqual(['shared', 'perCore']);
  });

  it('has no class in any store file', () => {
    const found = storeFiles().flatMap((name) => classes(read(STORE, name)).map((c) => `${name} declares class ${c}`));
    expect(found).toEqual([]);
  });

  it('imports React only in the hook beside createStore', () => {
    const found = storeFiles().filter((name) => !REACT_HOOKS.has(name) && importsReact(read(STORE, name)));
    expect(found).toEqual([]);
  });

  it('keeps each shared store behind the getter pageStore makes', () => {
    const found = storeFiles().flatMap((name) => ownSingletons(read(STORE, name)).map((v) => `${name} holds ${v}`));
    expect(found).toEqual([]);
  });

  it('exports no override for tests from a production module', () => {
    const found = sourceFiles(SRC)
      .map((file) => relative(SRC, file).split(sep).join('/'))
      .flatMap((name) => testOverrides(read(SRC, name)).map((v) => `${name} exports ${v}`));
    expect(found).toEqual([]);
  });
});
