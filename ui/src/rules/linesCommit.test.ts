import { describe, expect, it } from 'vitest';
import { fallbackCommitMessage, linesCommitCommand, linesMessageAsks, sharedLinesNote } from './linesCommit';

describe('linesCommitCommand', () => {
  it('commits whole files by path and partial files through a patch on standard input', () => {
    expect(linesCommitCommand('linux', '/r', [{ path: "it's.txt", whole: true, patch: '' }], ' Fix it ')).toBe(
      `cd '/r' && git commit -m 'Fix it' -- 'it'\\''s.txt'`,
    );
    const partial = linesCommitCommand('mac', '/r', [{ path: 'a', whole: true, patch: '' }, { path: 'b', whole: false, patch: 'diff b\n+x\n' }], '');
    expect(partial).toBe(`cd '/r' && git add -- 'a' && git apply --cached <<'PATCH' && git commit -m 'Describe the change'\ndiff b\n+x\nPATCH`);
  });

  it('offers no Windows command for partial files and quotes PowerShell texts', () => {
    expect(linesCommitCommand('windows', 'C:\\r', [{ path: 'b', whole: false, patch: 'x' }], 'm')).toBeNull();
    expect(linesCommitCommand('windows', 'C:\\r', [{ path: 'a', whole: true, patch: '' }], 'say "hi"')).toBe(
      `git -C 'C:\\r' add -- 'a'; if ($?) { git -C 'C:\\r' commit -m 'say \\"hi\\"' -- 'a' }`,
    );
  });
});

describe('fallbackCommitMessage', () => {
  it('takes the summary line as plain text, cut and without a final stop', () => {
    expect(fallbackCommitMessage(null)).toBe('Describe the change');
    expect(fallbackCommitMessage({ summary: '\n## **Fixed** the scan.\nmore', title: 'T' })).toBe('Fixed the scan');
    expect(fallbackCommitMessage({ summary: '', title: 'Title' })).toBe('Title');
    expect(fallbackCommitMessage({ summary: 'x'.repeat(80), title: 'T' })).toHaveLength(72);
  });
});

describe('linesMessageAsks', () => {
  it('takes the prompts of the numbered rounds, newest first, without repeats', () => {
    const card = { id: 'c', prompt: 'Main ask', title: 'T' };
    const rounds = [
      { id: 'r2', prompt: 'Second', title: '', round: { of: 'c', at: 2 } },
      { id: 'r3', prompt: '', title: 'Third title', round: { of: 'c', at: 3 } },
    ];
    expect(linesMessageAsks(null, [1], rounds)).toEqual([]);
    expect(linesMessageAsks(card, [1, 2, 3, 4], rounds)).toEqual(['Main ask', 'Third title', 'Second']);
    expect(linesMessageAsks(card, [], rounds)).toEqual(['Main ask']);
  });
});

describe('the note on a file shared with other owners', () => {
  it('names other tasks, and speaks of other edits instead of "Not from a task"', () => {
    const cases: [(string | null)[], string | null][] = [
      [[], null],
      [[null], 'also other edits'],
      [['Fix the scan'], 'also Fix the scan'],
      [['Write the release notes for March', null], 'also Write the release… +1'],
    ];
    for (const [others, text] of cases) expect(sharedLinesNote(others, 'Mine')?.text ?? null, JSON.stringify(others)).toBe(text);
    expect(sharedLinesNote([null], 'Mine')!.title).toBe('This file also has lines from edits no task made. Only the lines of Mine go in.');
  });
});
