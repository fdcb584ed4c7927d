import { describe, expect, it } from 'vitest';
import type { KitFile } from '../client/types';
import { EMPTY_EDITOR, type EditorState, canSave, discardStep, editorStep, isDirty, kitSlug, newFileHint } from './kitBrowser';

const file = (text: string, modified = 100, readOnly = false): KitFile => ({ path: '/p/CLAUDE.md', text, modified, readOnly });
const loaded = (text = 'old', modified = 100): EditorState => editorStep(EMPTY_EDITOR, { kind: 'loaded', file: file(text, modified), note: '' })[0];

describe('new file names', () => {
  it.each([
    ['Release Notes!', 'release-notes'],
    ['--a__b--', 'a-b'],
    ['ÄÖ', ''],
    ['code-style', 'code-style'],
  ])('slugs %j', (name, slug) => expect(kitSlug(name)).toBe(slug));
  it.each<['skill' | 'rule', string, string]>([
    ['skill', 'Release Notes', 'Creates .claude/skills/release-notes/SKILL.md from a template'],
    ['skill', '', 'Creates .claude/skills/name/SKILL.md from a template'],
    ['rule', ' AGENTS.md ', 'Creates AGENTS.md in this folder'],
    ['rule', 'CLAUDE.md', 'Creates CLAUDE.md in this folder'],
    ['rule', 'Code Style', 'Creates .claude/rules/code-style.md'],
    ['rule', 'claude.md', 'Creates .claude/rules/claude-md.md'],
  ])('hints a %s named %j', (kind, name, hint) => expect(newFileHint(kind, name)).toBe(hint));
});

describe('the change check', () => {
  it('reloads a clean file that changed on disk and ignores the same time', () => {
    expect(editorStep(loaded(), { kind: 'stat', modified: 100 })[1]).toBeNull();
    expect(editorStep(loaded(), { kind: 'stat', modified: null })[1]).toBeNull();
    expect(editorStep(loaded(), { kind: 'stat', modified: 200 })[1]).toEqual({ kind: 'reload', note: 'Reloaded: it changed on disk' });
  });
  it('shows the banner over unsaved edits, and keep mine takes the new time for the next save', () => {
    let s = editorStep(loaded(), { kind: 'typed', text: 'mine' })[0];
    expect(isDirty(s)).toBe(true);
    [s] = editorStep(s, { kind: 'stat', modified: 200 });
    expect(s.diskTime).toBe(200);
    expect(s.text).toBe('mine');
    [s] = editorStep(s, { kind: 'keepMine' });
    expect(s.diskTime).toBeNull();
    expect(s.file?.modified).toBe(200);
    expect(s.text).toBe('mine');
  });
  it('turns a refused save into a new look at the disk and keeps the text', () => {
    let s = editorStep(loaded(), { kind: 'typed', text: 'mine' })[0];
    [s] = editorStep(s, { kind: 'saving' });
    expect(canSave(s)).toBe(false);
    const [after, effect] = editorStep(s, { kind: 'saveFailed', error: 'It changed on disk since you opened it' });
    expect(effect).toEqual({ kind: 'stat' });
    expect(after.text).toBe('mine');
    expect(after.busy).toBe(false);
    expect(editorStep(s, { kind: 'saveFailed', error: 'Disk full.' })[1]).toEqual({ kind: 'alert', text: 'Disk full.' });
  });
  it('asks before leaving unsaved edits and goes on after save or discard', () => {
    const clean = loaded();
    expect(editorStep(clean, { kind: 'ask', move: { kind: 'close' } })[1]).toEqual({ kind: 'continue', move: { kind: 'close' } });
    let s = editorStep(clean, { kind: 'typed', text: 'mine' })[0];
    [s] = editorStep(s, { kind: 'ask', move: { kind: 'select', key: '/p/x' } });
    expect(s.pending).toEqual({ kind: 'select', key: '/p/x' });
    expect(editorStep(s, { kind: 'cancelMove' })[0].pending).toBeNull();
    const [discarded, go] = discardStep(s);
    expect(discarded.text).toBe('old');
    expect(go).toEqual({ kind: 'continue', move: { kind: 'select', key: '/p/x' } });
    const [saved, next] = editorStep(s, { kind: 'saved', file: file('mine', 300) });
    expect(saved.note).toBe('Saved');
    expect(isDirty(saved)).toBe(false);
    expect(next).toEqual({ kind: 'continue', move: { kind: 'select', key: '/p/x' } });
  });
  it('never counts a read-only file as dirty or savable', () => {
    const s = editorStep(EMPTY_EDITOR, { kind: 'loaded', file: file('x', 1, true), note: '' })[0];
    const typed = editorStep(s, { kind: 'typed', text: 'y' })[0];
    expect(isDirty(typed)).toBe(false);
    expect(canSave(typed)).toBe(false);
  });
});
