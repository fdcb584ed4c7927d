import { describe, expect, it } from 'vitest';
import { diffGap, fileExt, isPicture, kindLabel, openLabel, parseDiff, statusMark } from './files';

const PATCH = [
  'warning: ignored',
  'diff --git a/src/a.ts b/src/a.ts',
  'index 1..2 100644',
  '--- a/src/a.ts',
  '+++ b/src/a.ts',
  '@@ -3,2 +3,3 @@ function',
  ' keep',
  '-old',
  '+new',
  '+more',
  '\\ No newline at end of file',
  'diff --git a/new.txt b/new.txt',
  'new file mode 100644',
  '--- /dev/null',
  '+++ b/fresh/new.txt',
  '@@ -0,0 +1 @@',
  '+hello',
  'diff --git a/pic.png b/pic.png',
  'Binary files a/pic.png and b/pic.png differ',
].join('\n');

describe('parseDiff', () => {
  it('reads files, hunks and line numbers', () => {
    const files = parseDiff(PATCH);
    expect([...files.keys()]).toEqual(['src/a.ts', 'fresh/new.txt', 'pic.png']);
    expect(files.get('src/a.ts')!.lines.map((l) => [l.kind, l.old, l.now, l.text])).toEqual([
      ['hunk', '', '', '@@ -3,2 +3,3 @@ function'],
      ['same', '3', '3', 'keep'],
      ['del', '4', '', 'old'],
      ['add', '', '4', 'new'],
      ['add', '', '5', 'more'],
    ]);
  });

  it('keeps the new path when the old one is /dev/null, and marks binary files', () => {
    const files = parseDiff(PATCH);
    expect(files.get('fresh/new.txt')!.lines.at(-1)).toEqual({ kind: 'add', old: '', now: '1', text: 'hello' });
    expect(files.get('pic.png')).toEqual({ binary: true, lines: [] });
    expect(diffGap(files.get('pic.png'), false)).toBe('A binary file, so there is no text diff.');
    expect(diffGap(undefined, true)).toBe('The diff is long, so this file is past the part that is shown.');
    expect(diffGap({ binary: false, lines: [] }, false)).toBe('No diff to show for this file.');
    expect(diffGap(files.get('src/a.ts'), false)).toBeNull();
  });
});

describe('file kinds', () => {
  it('names, shows and opens files by their extension', () => {
    const cases: [string, string, string, boolean, string | null][] = [
      ['out/report.HTML', 'html', 'HTML', false, 'Open in browser'],
      ['a/b/shot.PNG', 'png', 'PNG', true, 'Open'],
      ['dist/app.zip', 'zip', 'ZIP', false, null],
      ['.env', '', 'FILE', false, 'Open in Code'],
      ['src/main.rs', 'rs', 'RS', false, 'Open in Code'],
    ];
    for (const [path, ext, label, picture, open] of cases) {
      expect([fileExt(path), kindLabel(path), isPicture(path), openLabel(path, 'in Code')], path).toEqual([ext, label, picture, open]);
    }
    expect(isPicture('data:image/png;base64,AAA#x')).toBe(true);
  });

  it('draws untracked files as added', () => {
    expect(statusMark('??')).toEqual({ letter: 'A', tone: 'add', name: 'New file, not tracked yet' });
    expect(statusMark('D')).toEqual({ letter: 'D', tone: 'del', name: 'Deleted' });
    expect(statusMark('M')).toEqual({ letter: 'M', tone: 'mod', name: 'Modified' });
  });
});
