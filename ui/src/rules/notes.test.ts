import { describe, expect, it } from 'vitest';
import { childTitle, imageOfNote, isLinkText, linkOfNote, noteChip, noteDropKind, noteTitle, pictureMarkup, pictureName, tickedLine } from './notes';

describe('note parsing', () => {
  it('reads the first picture, its caption and its name', () => {
    const cases: [string, ReturnType<typeof imageOfNote>][] = [
      ['![shot.png](</tmp/a b/shot.png>)\nThe login page\nmore', { path: '/tmp/a b/shot.png', caption: 'The login page', file: 'shot.png' }],
      ['![](/x/y/pic.webp)', { path: '/x/y/pic.webp', caption: '', file: 'pic.webp' }],
      ['![]()', { path: '', caption: '', file: 'image' }],
      ['no picture here', null],
    ];
    for (const [md, want] of cases) expect(imageOfNote(md), md).toEqual(want);
  });

  it('saves a picture without brackets in its name', () => {
    expect(pictureMarkup('a [b] c', '/n/p.png')).toBe('![a b c](</n/p.png>)');
  });

  it('reads links in brackets and bare links', () => {
    expect(linkOfNote('[The docs](<https://www.example.org/docs>)')).toEqual({ url: 'https://www.example.org/docs', title: 'The docs', host: 'example.org' });
    expect(linkOfNote(' https://github.com/acme/widgets/pull/42 ')).toEqual({
      url: 'https://github.com/acme/widgets/pull/42', title: 'widgets · pull', host: 'github.com',
    });
    expect(isLinkText('https://a.b/c')).toBe(true);
    expect(isLinkText('see https://a.b/c')).toBe(false);
    expect(isLinkText('http://')).toBe(false);
  });

  it('titles and chips each kind', () => {
    const cases: [Parameters<typeof noteTitle>[0], string, string][] = [
      [{ kind: 'image', md: '![shot.png](/p/shot.png)\nLogin' }, 'shot.png · Login', 'Image · Login'],
      [{ kind: 'image', md: '![shot.png](/p/shot.png)' }, 'shot.png', 'Image · shot.png'],
      [{ kind: 'image', md: 'broken' }, 'Image', 'Image · image'],
      [{ kind: 'link', md: '[Docs](https://x.org)' }, 'Docs', 'Link · Docs'],
      [{ kind: 'text', md: '\n## **Fix** the `build`\nthen test' }, 'Fix the build', 'Fix the build'],
    ];
    for (const [note, title, chip] of cases) {
      expect(noteTitle(note), note.md).toBe(title);
      expect(noteChip(note), note.md).toBe(chip);
    }
  });

  it('names clipboard pictures Screenshot', () => {
    expect(pictureName('image.png')).toBe('Screenshot');
    expect(pictureName('diagram.png')).toBe('diagram.png');
  });

  it('starts a child title from the first ticked note', () => {
    expect(childTitle([{ kind: 'text', md: 'Refactor: split the store into parts' }])).toBe('Refactor');
    expect(childTitle([{ kind: 'image', md: '![ui.png](/p/ui.png)\nMenu' }])).toBe('ui.png');
    expect(childTitle([{ kind: 'text', md: 'x'.repeat(80) }])).toBe(`${'x'.repeat(59)}…`);
    expect(childTitle([])).toBe('');
  });

  it('says what the ticked notes will do', () => {
    const notes = [{ checked: true, sent: false }, { checked: true, sent: true }, { checked: false, sent: false }];
    expect(tickedLine(notes, { running: true }, 'Claude')).toBe('1 note ticked · not sent yet');
    expect(tickedLine(notes, { running: false }, 'Claude')).toBe('1 note ticked · they go with the next run');
    expect(tickedLine([{ checked: true, sent: true }, { checked: true, sent: true }], { running: false }, 'Codex')).toBe('2 notes ticked · sent to Codex');
    expect(tickedLine(notes, null, 'Claude')).toBe('2 notes ticked');
  });

  it('moves or copies a note from another owner, never onto its own', () => {
    expect(noteDropKind({ note: { owner: 'a' }, files: false, copy: false }, 'a')).toBeNull();
    expect(noteDropKind({ note: { owner: 'a' }, files: false, copy: false }, 'b')).toBe('move');
    expect(noteDropKind({ note: { owner: 'a' }, files: false, copy: true }, 'b')).toBe('copy');
    expect(noteDropKind({ note: null, files: true, copy: false }, 'b')).toBe('file');
    expect(noteDropKind({ note: null, files: false, copy: false }, 'b')).toBeNull();
  });
});
