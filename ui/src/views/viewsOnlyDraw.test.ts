// Views only draw: they read stores and call store actions, and only stores talk to the core.
// This check reads every view module and fails on any import of the client's code (the bridge,
// the core client, its helpers); the client's record types may still be imported as types.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { describe, expect, it } from 'vitest';

const VIEWS = __dirname;
const CLIENT = resolve(__dirname, '../client');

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

const intoClient = (file: string, imported: string) => imported.startsWith('.') && resolve(dirname(file), imported).startsWith(CLIENT);

describe('views only draw', () => {
  it.each([
    ["import { getClients } from '../client/index';", ['../client/index']],
    ["import {\n  getClients,\n  startBridge,\n} from '../../client/index';", ['../../client/index']],
    ["import type { Note } from '../../client/types';", []],
    ["import { type Note, noteTitle } from '../rules/notes';", ['../rules/notes']],
    ["export { openUrl } from '../store/pageStore';", ['../store/pageStore']],
    ["const m = await import('../client/core');", ['../client/core']],
  ])('finds the value imports of %j', (source, expected) => {
    expect(valueImports(source)).toEqual(expected);
  });

  it('no view imports the core client', () => {
    const offenders = viewFiles(VIEWS)
      .map((file) => relative(VIEWS, file).split(sep).join('/'))
      .flatMap((name) => valueImports(readFileSync(join(VIEWS, name), 'utf8'))
        .filter((imported) => intoClient(join(VIEWS, name), imported))
        .map((imported) => `${name} imports ${imported}`));
    expect(offenders).toEqual([]);
  });

  it('reads the views it guards', () => {
    const names = viewFiles(VIEWS).map((file) => relative(VIEWS, file).split(sep).join('/'));
    expect(names).toContain('git/GitView.tsx');
    expect(names).toContain('popover/PopoverView.tsx');
    expect(names).not.toContain('testBridge.ts');
  });
});
