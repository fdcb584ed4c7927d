import { describe, expect, it } from 'vitest';
import { addImages, afterLabel, composerPlaceholder, sendTooltip, skillCall, skillQuery, submitStep } from './composer';

describe('composer rules', () => {
  it('says what the placeholder asks for', () => {
    expect(composerPlaceholder('codex', 'proj', null, 'linux')).toBe('Describe a task for Codex in proj, or type / for a skill. Paste screenshots with Ctrl+V');
    expect(composerPlaceholder('claude', 'proj', null, 'mac')).toMatch(/with ⌘V$/);
    expect(composerPlaceholder('claude', 'proj', 'Refactor the whole settings module today', 'linux')).toBe('Describe a task to run after Refactor the whole settings m…');
  });
  it.each([
    ['', false, 'focus'],
    ['  \n ', false, 'focus'],
    ['Fix it', false, 'send'],
    ['Fix it', true, 'wait'],
    ['', true, 'wait'],
  ] as const)('a submit of %o while busy %s does %s', (text, busy, step) => {
    expect(submitStep(text, busy)).toBe(step);
  });
  it.each([
    ['/review', { name: 'review', input: '' }],
    ['  /review  the login page ', { name: 'review', input: 'the login page' }],
    ['/pkg:lint-all.v2 src', { name: 'pkg:lint-all.v2', input: 'src' }],
    ['/re view', { name: 're', input: 'view' }],
    ['review', null],
    ['/', null],
    ['/bad!name x', null],
  ] as const)('%o calls the skill %o', (text, call) => {
    expect(skillCall(text)).toEqual(call);
  });
  it('lists skills only while the slash word has no blank', () => {
    expect(skillQuery('  /ReV')).toBe('rev');
    expect(skillQuery('/rev ')).toBeNull();
    expect(skillQuery('rev')).toBeNull();
  });
  it('keeps the first eight images', () => {
    const img = (n: number) => ({ path: `/tmp/${n}.png`, name: `${n}.png` });
    const kept = addImages([img(0), img(1)], Array.from({ length: 10 }, (_, i) => img(i + 2)));
    expect(kept.map((i) => i.name)).toEqual(['0.png', '1.png', '2.png', '3.png', '4.png', '5.png', '6.png', '7.png']);
  });
  it('labels the buttons', () => {
    expect(sendTooltip(true, 'linux')).toBe('Plan the task (Enter, Shift+Enter for a new line)');
    expect(sendTooltip(false, 'mac')).toBe('Start the task (↵, ⇧↵ for a new line)');
    expect([afterLabel(null), afterLabel('A very long task title here')]).toEqual(['After…', 'After A very long tas…']);
  });
});
