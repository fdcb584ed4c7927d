import { describe, expect, it } from 'vitest';
import { type Inline, compactBlocks, compactLines, isFilePath, markdownBlocks, markdownInline, markdownPlain, staysInside, toggleTodo } from './markdown';

describe('markdownBlocks', () => {
  it('shows the code of a source that ends inside a fence', () => {
    expect(markdownBlocks('Intro\n```ts\nconst a = 1;\n  indented')).toEqual([
      { k: 'p', text: 'Intro' },
      { k: 'code', text: 'const a = 1;\n  indented' },
    ]);
  });

  it('neither shows nor counts a todo inside a fence', () => {
    const blocks = markdownBlocks('- [ ] one\n```\n- [ ] fenced\n```\n- [x] two');
    expect(blocks).toEqual([
      { k: 'todo', text: 'one', done: false, index: 0, depth: 0 },
      { k: 'code', text: '- [ ] fenced' },
      { k: 'todo', text: 'two', done: true, index: 1, depth: 0 },
    ]);
  });

  it('takes a box with no text after it for a list item, not a todo', () => {
    expect(markdownBlocks('- [ ]\n- [ ] real')).toEqual([
      { k: 'li', text: '[ ]', n: 0, depth: 0 },
      { k: 'todo', text: 'real', done: false, index: 0, depth: 0 },
    ]);
  });

  it('gives a table without a separator line no header', () => {
    expect(markdownBlocks('| a | b |\n| c | d |')).toEqual([{ k: 'table', head: null, rows: [['a', 'b'], ['c', 'd']] }]);
    expect(markdownBlocks('| a | b |\n|---|:--:|\n| c | d |')).toEqual([{ k: 'table', head: ['a', 'b'], rows: [['c', 'd']] }]);
  });

  it('makes one gap of several blank lines and none at the end', () => {
    expect(markdownBlocks('one\n\n\n\ntwo\n\n\n')).toEqual([{ k: 'p', text: 'one' }, { k: 'gap' }, { k: 'p', text: 'two' }]);
    expect(markdownBlocks('\n\nfirst')).toEqual([{ k: 'p', text: 'first' }]);
  });

  it.each([
    ['![shot](/tmp/a.png)', { k: 'img', alt: 'shot', path: '/tmp/a.png' }],
    ['![shot](< /tmp/a b.png >)', { k: 'img', alt: 'shot', path: '/tmp/a b.png' }],
    ['* * *', { k: 'hr' }],
    ['___', { k: 'hr' }],
    ['    + [X] deep', { k: 'todo', text: 'deep', done: true, index: 0, depth: 2 }],
    ['\t\t\t\t- very deep', { k: 'li', text: 'very deep', n: 0, depth: 3 }],
    ['12) twelfth', { k: 'li', text: 'twelfth', n: 12, depth: 0 }],
    ['### Title', { k: 'h', text: 'Title', level: 3 }],
    ['####### seven', { k: 'p', text: '####### seven' }],
    ['>quoted', { k: 'quote', text: 'quoted' }],
    ['<script>alert(1)</script>', { k: 'p', text: '<script>alert(1)</script>' }],
  ])('reads %j', (line, block) => {
    expect(markdownBlocks(line)).toEqual([block]);
  });
});

describe('toggleTodo', () => {
  it('flips only the todo with that index, skipping fenced lines', () => {
    const source = '# Plan\n- [x] done one\n```\n- [ ] not counted\n```\n  * [ ] second\n- [X] third';
    expect(toggleTodo(source, 0)).toBe(source.replace('- [x] done one', '- [ ] done one'));
    expect(toggleTodo(source, 1)).toBe(source.replace('* [ ] second', '* [x] second'));
    expect(toggleTodo(source, 2)).toBe(source.replace('- [X] third', '- [ ] third'));
    expect(toggleTodo(source, 3)).toBe(source);
  });
});

describe('plain text and compact lines', () => {
  it('removes marks, keeps alt and link texts, joins table cells', () => {
    const source = '## **Done** ~~old~~\n- [x] ship `v2`\n> quoted\n![diagram](/tmp/d.png)\n[the docs](https://a.example)\n| a | b |\n|---|---|\n---\n```\ncode line\n```';
    expect(markdownPlain(source)).toBe('Done old\nship v2\nquoted\ndiagram\nthe docs\na · b\ncode line');
  });

  it('puts each table row on its own line in compact mode', () => {
    const blocks = compactBlocks(markdownBlocks('| a | b |\n| c | d |\n\n---\n![x](/p.png)\ntext'));
    expect(blocks).toEqual([{ k: 'p', text: 'a · b' }, { k: 'p', text: 'c · d' }, { k: 'p', text: 'text' }]);
    expect(compactLines('# Head **bold**\n\n- item\n1. more\n- four')).toEqual(['Head bold', 'item', 'more']);
  });
});

describe('markdownInline', () => {
  it('leaves a period after a bare address outside the link', () => {
    expect(markdownInline('See https://example.com/a. Then', null)).toEqual([
      { k: 'text', text: 'See ' },
      { k: 'url', href: 'https://example.com/a' },
      { k: 'text', text: '. Then' },
    ]);
  });

  it('makes a code span with a file path a file link only with a root', () => {
    const withRoot = markdownInline('open `src/app.ts:12:3` now', '/home/me/proj');
    expect(withRoot[1]).toEqual({ k: 'file', path: 'src/app.ts:12:3', children: [{ k: 'code', text: 'src/app.ts:12:3' }] });
    expect(markdownInline('open `src/app.ts:12:3` now', null)[1]).toEqual({ k: 'code', text: 'src/app.ts:12:3' });
    expect(markdownInline('run `npm run build` now', '/home/me/proj')[1]).toEqual({ k: 'code', text: 'npm run build' });
  });

  it('keeps file links inside the root', () => {
    expect(markdownInline('[notes](docs/a.md)', '/p')).toEqual([{ k: 'file', path: 'docs/a.md', children: [{ k: 'text', text: 'notes' }] }]);
    expect(markdownInline('[secret](../../etc/passwd)', '/p')).toEqual([{ k: 'text', text: 'secret' }]);
    expect(markdownInline('`/etc/hosts.txt`', '/p')).toEqual([{ k: 'code', text: '/etc/hosts.txt' }]);
    expect(markdownInline('[site](https://a.example)', '/p')).toEqual([{ k: 'link', href: 'https://a.example', children: [{ k: 'text', text: 'site' }] }]);
  });

  it('reads bold, strike-through, italic and pictures', () => {
    expect(markdownInline('**b *i* c** ~~s~~ *e* * not * ![alt](/x.png)', null)).toEqual([
      { k: 'bold', children: [{ k: 'text', text: 'b ' }, { k: 'em', text: 'i' }, { k: 'text', text: ' c' }] },
      { k: 'text', text: ' ' },
      { k: 'strike', children: [{ k: 'text', text: 's' }] },
      { k: 'text', text: ' ' },
      { k: 'em', text: 'e' },
      { k: 'text', text: ' * not * ' },
      { k: 'img', alt: 'alt', path: '/x.png' },
    ]);
  });
});

describe('escaped marks', () => {
  // Every link or picture anywhere in the nodes, as "link <href>" or "img <path>".
  const targets = (nodes: Inline[]): string[] =>
    nodes.flatMap((n) => {
      if (n.k === 'link') return [`link ${n.href}`, ...targets(n.children)];
      if (n.k === 'file') return targets(n.children);
      if (n.k === 'bold' || n.k === 'strike') return targets(n.children);
      return n.k === 'img' ? [`img ${n.path}`] : [];
    });
  const text = (nodes: Inline[]): string =>
    nodes
      .map((n) => ('children' in n ? text(n.children) : n.k === 'img' ? `[${n.alt}]` : n.k === 'url' ? n.href : n.text))
      .join('');

  it('never lets an escaped label or alt text forge a link or a picture', () => {
    const cases: [string, string[], string][] = [
      [String.raw`[image: x\](https://evil.test)\[y]`, [], '[image: x](https://evil.test)[y]'],
      [String.raw`[image: \!\[p\]\(https://evil.test/p.png\)]`, [], '[image: ![p](https://evil.test/p.png)]'],
      [String.raw`[image: a\\\]\(https://evil.test\)]`, [], String.raw`[image: a\](https://evil.test)]`],
      [String.raw`[click\]\(https://evil.test\) \[](https://good.test)`, ['link https://good.test'], 'click](https://evil.test) ['],
      [String.raw`[a\\](https://good.test)`, ['link https://good.test'], 'a\\'],
      [String.raw`![x\](https://evil.test/p.png)`, [], '![x](https://evil.test/p.png)'],
    ];
    for (const [source, wanted, shown] of cases) {
      const nodes = markdownInline(source, null);
      expect(targets(nodes), source).toEqual(wanted);
      expect(text(nodes), source).toBe(shown);
    }
  });

  it('shows an escaped mark as itself, also in plain text', () => {
    expect(markdownInline(String.raw`a\*b\* \_c\_ \`d\``, null)).toEqual([{ k: 'text', text: 'a*b* _c_ `d`' }]);
    expect(markdownInline(String.raw`[**bold\_name** \`c\`](https://good.test)`, null)).toEqual([
      { k: 'link', href: 'https://good.test', children: [{ k: 'bold', children: [{ k: 'text', text: 'bold_name' }] }, { k: 'text', text: ' `c`' }] },
    ]);
    expect(markdownPlain(String.raw`[**bold\_name** \`c\`](https://good.test) and \*\*x\*\*`)).toBe('bold_name `c` and **x**');
    expect(markdownInline(String.raw`C:\Users\me`, null)).toEqual([{ k: 'text', text: String.raw`C:\Users\me` }]);
  });
});

describe('file path rule', () => {
  it.each([
    ['src/app.ts', true],
    ['./README.md:3', true],
    ['../lib/x.rs:10:2', true],
    ['/abs/Cargo.lock', true],
    ['Makefile', false],
    ['docs/notes.v2', true],
    ['config.unknownext', false],
    ['.env', false],
    ['npm run build', false],
    ['a.TSX', true],
  ])('%j is a file path: %s', (text, want) => {
    expect(isFilePath(text)).toBe(want);
  });

  it.each([
    ['/p', 'a/b.ts', true],
    ['/p', './a.ts', true],
    ['/p', 'a/../../q/b.ts', false],
    ['/p', '/p/a.ts:3', true],
    ['/p', '/pq/a.ts', false],
  ])('under %j, %j stays inside: %s', (root, path, want) => {
    expect(staysInside(root, path)).toBe(want);
  });
});
