import { describe, expect, it } from 'vitest';
import { bold, boldPieces, key, plain, type RichOptions, type RichPiece, richPieces } from './richText';
import { slideKeys, slides } from './onboarding';
import { tourSteps } from './tour';

describe('rich texts', () => {
  it('cuts bold at every pair of stars', () => {
    expect(boldPieces('Moved **AB-1** to **Done**')).toEqual([
      { text: 'Moved ', bold: false }, { text: 'AB-1', bold: true }, { text: ' to ', bold: false }, { text: 'Done', bold: true },
    ]);
  });

  it('shows backticks as code or key caps and stars as bold, leaving a lone backtick as it is', () => {
    const cases: [string, RichOptions | undefined, RichPiece[]][] = [
      // Toasts: code and bold.
      ['Run `git status` **now**', undefined, [plain('Run '), { text: 'git status', kind: 'code' }, plain(' '), bold('now')]],
      ['Copied `a**b`', { bold: true }, [plain('Copied '), { text: 'a**b', kind: 'code' }]],
      ['It costs 5` only', undefined, [plain('It costs 5'), plain('` only')]],
      ['Plain **text** and `code`', { bold: false }, [plain('Plain **text** and '), { text: 'code', kind: 'code' }]],
      ['``', undefined, []],
      // Tips: key caps, stars left as they are.
      ['Press `Ctrl+K` to search **all**', { bold: false, ticks: 'key' }, [plain('Press '), key('Ctrl+K'), plain(' to search **all**')]],
      ['`G` opens Git; `Esc` closes', { bold: false, ticks: 'key' }, [key('G'), plain(' opens Git; '), key('Esc'), plain(' closes')]],
      ['A lone ` tick', { ticks: 'key' }, [plain('A lone '), plain('` tick')]],
    ];
    for (const [text, options, want] of cases) expect(richPieces(text, options), text).toEqual(want);
  });

  it('gives the guides pieces of the same kinds, with a backtick key kept whole', () => {
    const keys = { canvas: 'Ctrl+`', launcher: 'Alt+Space', service: true };
    const slide = slides('linux', keys).find((s) => s.title === 'Always one key away')!;
    expect(slide.text.filter((p) => p.kind !== 'text')).toEqual([key('Alt+Space'), key('Ctrl+`')]);
    const git = slides('linux', slideKeys(null, 'linux')).find((s) => s.title === 'Commit just what a task changed')!;
    expect(git.text.filter((p) => p.kind !== 'text')).toEqual([key('G'), bold('Git')]);
    for (const step of tourSteps('linux', keys)) for (const p of step.text) expect(['text', 'bold', 'key']).toContain(p.kind);
  });
});
