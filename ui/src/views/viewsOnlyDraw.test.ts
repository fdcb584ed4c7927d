// Views only draw: they read stores and call store actions, and only stores talk to the core.
// This check reads every view module and fails on any import of the client's code or of the
// bridge (the core client, its helpers, the transports); the client's record types may still be
// imported as types. A view does not catch failures either: the store action that makes a call
// words its failure and hands it to the `fail` the view gives. And a view stays small: at most
// 300 lines and 20 hook calls in one file.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { describe, expect, it } from 'vitest';

const VIEWS = __dirname;
const CLIENT = resolve(__dirname, '../client');
const BRIDGE = resolve(__dirname, '../bridge');

/** The most lines and hook calls one view file may have; a bigger one holds two ideas. */
const MOST_LINES = 300;
const MOST_HOOKS = 20;

/** How many hook calls (`useState(`, `useBoard(`…) `source` makes. */
const hookCalls = (source: string) => source.match(/\buse[A-Z]\w*\(/g)?.length ?? 0;

/** True when `source` catches a failure: a try/catch or a promise's .catch. */
const catches = (source: string) => /\bcatch\b/.test(source.replace(/\/\/.*$/gm, '').replace(/\/\*[\s\S]*?\*\//g, ''));

/** The module paths of the value imports in `source` (type-only imports left out). */
function valueImports(source: string): string[] {
  const found: string[] = [];
  for (const m of source.matchAll(/^\s*(import|export)\s+([^;]*?)\s*from\s*['"]([^'"]+)['"]/gms)) {
    if (/^type\s/.test(m[2])) continue;
    found.push(m[3]);
  }
  for (const m of source.matchAll(/\bimport\s*\(\s*['"]([^'"]+)['"]\s*\)/g)) found.push(m[1]);
  return found;
}

const isTestFile = (name: string) => /\.test\.tsx?$/.test(name) || name === 'testBridge.ts';

function viewFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return viewFiles(path);
    return /\.tsx?$/.test(entry.name) && !isTestFile(entry.name) ? [path] : [];
  });
}

const intoCore = (file: string, imported: string) => {
  if (!imported.startsWith('.')) return false;
  const target = resolve(dirname(file), imported);
  return target.startsWith(CLIENT) || target.startsWith(BRIDGE);
};

describe('views only draw', () => {
  it.each([
    ["import { getClients } from '../client/index';", ['../client/index']],
    ["import {\n  getClients,\n  startBridge,\n} from '../../client/index';", ['../../client/index']],
    ["import type { Note } from '../../client/types';", []],
    ["import { type Note, noteTitle } from '../rules/notes';", ['../rules/notes']],
    ["export { openUrl } from '../store/pageStore';", ['../store/pageStore']],
    ["const m = await import('../client/core');", ['../client/core']],
    ["import { errorText } from '../../bridge/bridge';", ['../../bridge/bridge']],
  ])('finds the value imports of %j', (source, expected) => {
    expect(valueImports(source)).toEqual(expected);
  });

  it('tells a view that catches from one that does not', () => {
    expect(catches('try { await go(); } catch (error) { say(error); }')).toBe(true);
    expect(catches('void go().catch(() => undefined);')).toBe(true);
    expect(catches('// A failure is caught by the store, which tells it.\nvoid go();')).toBe(false);
    expect(catches('void store.go(); /* the store catches */')).toBe(false);
  });

  it('no view imports the core client or the bridge', () => {
    const offenders = viewFiles(VIEWS)
      .map((file) => relative(VIEWS, file).split(sep).join('/'))
      .flatMap((name) => valueImports(readFileSync(join(VIEWS, name), 'utf8'))
        .filter((imported) => intoCore(join(VIEWS, name), imported))
        .map((imported) => `${name} imports ${imported}`));
    expect(offenders).toEqual([]);
  });

  it('a view has no catch', () => {
    const catching = viewFiles(VIEWS)
      .map((file) => relative(VIEWS, file).split(sep).join('/'))
      .filter((name) => catches(readFileSync(join(VIEWS, name), 'utf8')));
    expect(catching).toEqual([]);
  });

  it('counts the hook calls a view makes', () => {
    expect(hookCalls('const [a] = useState(0);\nuseEffect(() => {}, []);\nconst b = useBoard(board);')).toBe(3);
    expect(hookCalls("import { useState } from 'react';\nconst used = reused(1);")).toBe(0);
  });

  it(`keeps every view under ${MOST_LINES} lines and ${MOST_HOOKS} hook calls`, () => {
    const big = viewFiles(VIEWS).flatMap((file) => {
      const source = readFileSync(file, 'utf8');
      const lines = source.split('\n').length - (source.endsWith('\n') ? 1 : 0);
      const hooks = hookCalls(source);
      const name = relative(VIEWS, file).split(sep).join('/');
      return lines > MOST_LINES || hooks > MOST_HOOKS ? [`${name}: ${lines} lines, ${hooks} hook calls`] : [];
    });
    expect(big).toEqual([]);
  });

  it('reads the views it guards', () => {
    const names = viewFiles(VIEWS).map((file) => relative(VIEWS, file).split(sep).join('/'));
    expect(names).toContain('git/GitView.tsx');
    expect(names).toContain('popover/PopoverView.tsx');
    expect(names).not.toContain('testBridge.ts');
  });
});
