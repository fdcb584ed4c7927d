import { describe, expect, it } from 'vitest';
import { type GitKeyDeed, type GitKeyPress, type GitKeyState, gitKeyDeed } from './gitKeys';

const idle: GitKeyState = {
  help: false, previewing: false, working: false, formOpen: false, asking: false, changes: false, head: true, picked: null, otherBranch: false, undoable: false,
};
const press = (key: string, over: Partial<GitKeyPress> = {}): GitKeyPress => ({ key, mod: false, shift: false, alt: false, inField: false, ...over });

describe('git view keys', () => {
  it('answers each key with one deed for the state the view is in', () => {
    const cases: [string, GitKeyPress, Partial<GitKeyState>, GitKeyDeed][] = [
      ['Escape closes the help first', press('Escape'), { help: true, previewing: true }, 'closeHelp'],
      ['then the preview', press('Escape'), { previewing: true, formOpen: true }, 'cancelPreview'],
      ['then leaves a field', press('Escape', { inField: true }), { formOpen: true }, 'leaveField'],
      ['then the form, the plan and the changes', press('Escape'), { formOpen: true, asking: true }, 'closeForm'],
      ['', press('Escape'), { asking: true, changes: true }, 'closeAsk'],
      ['', press('Escape'), { changes: true }, 'showHistory'],
      ['and last the pick', press('Escape'), {}, 'clearPick'],
      ['mod+Enter runs an open preview', press('Enter', { mod: true }), { previewing: true }, 'run'],
      ['and nothing without one', press('Enter', { mod: true }), {}, null],
      ['mod+Z undoes what can be undone', press('z', { mod: true }), { undoable: true }, 'undo'],
      ['letters are left to text fields', press('c', { inField: true }), {}, null],
      ['and to other modifiers', press('c', { alt: true }), {}, null],
      ['G leaves the view', press('g'), {}, 'close'],
      ['but not during a preview', press('g'), { previewing: true }, 'swallow'],
      ['operation keys wait while one runs', press('c'), { working: true }, 'swallow'],
      ['C commits', press('C'), {}, 'commit'],
      ['A amends only with a HEAD', press('a'), { head: false }, 'swallow'],
      ['R asks for a commit', press('r'), {}, { say: 'Pick a commit first. Then R reverts it' }],
      ['and reverts the picked one', press('r'), { picked: { mine: true } }, 'revert'],
      ['M merges another branch', press('m'), { otherBranch: true }, 'merge'],
      ['P copies only a commit from elsewhere', press('p'), { picked: { mine: true } }, { say: 'Pick a commit that is not on your branch. Then P copies it' }],
      ['', press('p'), { picked: { mine: false } }, 'pick'],
      ['? toggles the help', press('?'), {}, 'toggleHelp'],
      ['F fetches', press('f'), {}, 'fetch'],
      ['other letters are kept from the canvas', press('x'), {}, 'swallow'],
    ];
    for (const [name, k, s, deed] of cases) expect(gitKeyDeed(k, { ...idle, ...s }), `${name} ${k.key}`).toEqual(deed);
  });
});
