// markdown.ts: the small markdown reader of the interface.
//
// One block per source line (lines are never joined into paragraphs), one inline pattern,
// and no HTML: anything not recognised stays text. A backslash before a punctuation mark makes
// it plain text, and an escaped bracket never opens or closes a link or a picture, so text that
// was escaped (ticket labels and alt texts from the trackers) cannot forge one. Links open only http(s) addresses; file
// links exist only with a root folder and only for paths that stay inside it; pictures load
// only from local files (through the host's asset address) or data: URLs, never from the web.

export type MarkdownBlock =
  | { k: 'code'; text: string }
  | { k: 'gap' }
  | { k: 'table'; head: string[] | null; rows: string[][] }
  | { k: 'img'; alt: string; path: string }
  | { k: 'hr' }
  | { k: 'todo'; text: string; done: boolean; index: number; depth: number }
  | { k: 'li'; text: string; n: number; depth: number }
  | { k: 'h'; text: string; level: number }
  | { k: 'quote'; text: string }
  | { k: 'p'; text: string };

const FENCE = /^\s*```/;
const TABLE_LINE = /^\s*\|.*\|\s*$/;
const SEPARATOR = /^\s*\|?\s*:?-{2,}:?\s*(?:\|\s*:?-{2,}:?\s*)*\|?\s*$/;
const IMAGE_LINE = /^!\[([^\]]*)\]\((?:<([^>]*)>|([^)]*))\)$/;
const RULE = /^\s*([-*_])(?:\s*\1){2,}\s*$/;
const TODO = /^(\s*)[-*+]\s+\[([ xX])\]\s+(\S.*)$/;
const BULLET = /^(\s*)[-*+]\s+(.*)$/;
const NUMBERED = /^(\s*)(\d+)[.)]\s+(.*)$/;
const HEADING = /^\s*(#{1,6})\s+(.*)$/;
const QUOTE = /^\s*>\s?(.*)$/;

const ESCAPED = /\\([!-\/:-@[-\x60{-~])/g;

/** The text with each backslash escape of a punctuation mark replaced by the mark. */
export function unescapeMarkdown(text: string): string {
  return text.replace(ESCAPED, '$1');
}

function isTableLine(line: string): boolean {
  return line.trim().length >= 2 && TABLE_LINE.test(line);
}

function depthOf(lead: string): number {
  const width = [...lead].reduce((w, ch) => w + (ch === '\t' ? 2 : 1), 0);
  return Math.min(3, Math.floor(width / 2));
}

/** The cells of a table line: trimmed, one outer "|" dropped at each end, split at "|". */
export function tableCells(line: string): string[] {
  let text = line.trim();
  if (text.startsWith('|')) text = text.slice(1);
  if (text.endsWith('|')) text = text.slice(0, -1);
  return text.split('|').map((cell) => cell.trim());
}

function sourceLines(source: string): string[] {
  return source.split('\n').map((line) => (line.endsWith('\r') ? line.slice(0, -1) : line));
}

export function markdownBlocks(source: string): MarkdownBlock[] {
  const lines = sourceLines(source);
  const blocks: MarkdownBlock[] = [];
  let fence: string[] | null = null;
  let todos = 0;
  for (let i = 0; i < lines.length; i++) {
    if (fence) {
      if (FENCE.test(lines[i])) {
        blocks.push({ k: 'code', text: fence.join('\n') });
        fence = null;
      } else {
        fence.push(lines[i]);
      }
      continue;
    }
    const line = lines[i].trimEnd();
    if (FENCE.test(line)) {
      fence = [];
      continue;
    }
    if (!line.trim()) {
      if (blocks.length && blocks[blocks.length - 1].k !== 'gap') blocks.push({ k: 'gap' });
      continue;
    }
    if (isTableLine(line)) {
      const run = [line];
      while (i + 1 < lines.length && isTableLine(lines[i + 1].trimEnd())) run.push(lines[++i].trimEnd());
      const hasHead = run.length >= 2 && SEPARATOR.test(run[1]);
      const body = run.slice(hasHead ? 1 : 0).filter((row) => !SEPARATOR.test(row));
      blocks.push({ k: 'table', head: hasHead ? tableCells(run[0]) : null, rows: body.map(tableCells) });
      continue;
    }
    const image = IMAGE_LINE.exec(line.trim());
    if (image) {
      blocks.push({ k: 'img', alt: image[1], path: (image[2] ?? image[3]).trim() });
      continue;
    }
    if (RULE.test(line)) {
      blocks.push({ k: 'hr' });
      continue;
    }
    let m = TODO.exec(line);
    if (m) {
      blocks.push({ k: 'todo', text: m[3], done: m[2] !== ' ', index: todos++, depth: depthOf(m[1]) });
      continue;
    }
    if ((m = BULLET.exec(line))) {
      blocks.push({ k: 'li', text: m[2], n: 0, depth: depthOf(m[1]) });
      continue;
    }
    if ((m = NUMBERED.exec(line))) {
      blocks.push({ k: 'li', text: m[3], n: Number(m[2]), depth: depthOf(m[1]) });
      continue;
    }
    if ((m = HEADING.exec(line))) {
      blocks.push({ k: 'h', text: m[2], level: m[1].length });
      continue;
    }
    if ((m = QUOTE.exec(line))) {
      blocks.push({ k: 'quote', text: m[1] });
      continue;
    }
    blocks.push({ k: 'p', text: line });
  }
  if (fence) blocks.push({ k: 'code', text: fence.join('\n') });
  while (blocks.length && blocks[blocks.length - 1].k === 'gap') blocks.pop();
  return blocks;
}

/** Tables as one "p" per row (header first); pictures, gaps and rules dropped. */
export function compactBlocks(blocks: MarkdownBlock[]): MarkdownBlock[] {
  const out: MarkdownBlock[] = [];
  for (const block of blocks) {
    if (block.k === 'table') {
      for (const row of block.head ? [block.head, ...block.rows] : block.rows) out.push({ k: 'p', text: row.join(' · ') });
    } else if (block.k !== 'img' && block.k !== 'gap' && block.k !== 'hr') {
      out.push(block);
    }
  }
  return out;
}

/** The source as plain text: no marks, pictures as their alt text, links as their text. */
export function markdownPlain(source: string): string {
  const out: string[] = [];
  for (const raw of sourceLines(source)) {
    const line = raw.trimEnd();
    if (FENCE.test(line) || RULE.test(line)) continue;
    if (isTableLine(line)) {
      if (!SEPARATOR.test(line)) out.push(tableCells(line).join(' · '));
      continue;
    }
    out.push(
      line
        .replace(/^\s*[-*+]\s+\[[ xX]\]\s+/, '')
        .replace(/^\s*(?:[-*+]|\d+[.)])\s+/, '')
        .replace(/^\s*#{1,6}\s+/, '')
        .replace(/^\s*>\s?/, '')
        .replace(/!\[((?:\\[\s\S]|[^\]\\])*)\]\((?:<[^>]*>|[^)]*)\)/g, '$1')
        .replace(/\[((?:\\[\s\S]|[^\]\\])+)\]\((?:<[^>]*>|[^)]*)\)/g, '$1'),
    );
  }
  // Marks go first; an escaped mark then stays as the character it stands for.
  return out
    .join('\n')
    .replace(/(?<!\\)(?:\*\*|__|`|~~)/g, '')
    .replace(ESCAPED, '$1');
}

function blockText(block: MarkdownBlock): string {
  return 'text' in block ? block.text : '';
}

/** Up to three plain lines: the first three compact blocks. */
export function compactLines(source: string): string[] {
  return compactBlocks(markdownBlocks(source))
    .slice(0, 3)
    .map((block) => markdownPlain(blockText(block)));
}

/** The source with the mark of todo number `index` flipped; nothing else changes. */
export function toggleTodo(source: string, index: number): string {
  const lines = source.split('\n');
  let inFence = false;
  let seen = 0;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i].endsWith('\r') ? lines[i].slice(0, -1) : lines[i];
    if (FENCE.test(line)) {
      inFence = !inFence;
      continue;
    }
    if (inFence || !TODO.test(line.trimEnd())) continue;
    if (seen++ !== index) continue;
    lines[i] = lines[i].replace(/^(\s*[-*+]\s+\[)([ xX])\]/, (_all, head: string, mark: string) => `${head}${mark === ' ' ? 'x' : ' '}]`);
    break;
  }
  return lines.join('\n');
}

// Inline text.

export type Inline =
  | { k: 'text'; text: string }
  | { k: 'img'; alt: string; path: string }
  | { k: 'link'; href: string; children: Inline[] }
  | { k: 'file'; path: string; children: Inline[] }
  | { k: 'code'; text: string }
  | { k: 'bold'; children: Inline[] }
  | { k: 'strike'; children: Inline[] }
  | { k: 'em'; text: string }
  | { k: 'url'; href: string };

const INLINE = new RegExp(
  [
    String.raw`!\[((?:\\[\s\S]|[^\]\\])*)\]\((?:<([^>]*)>|([^)]*))\)`,
    String.raw`\[((?:\\[\s\S]|[^\]\\])+)\]\((?:<([^>]*)>|([^)]*))\)`,
    String.raw`\x60([^\x60]+)\x60`,
    String.raw`\*\*(.+?)\*\*|__(.+?)__`,
    String.raw`~~(.+?)~~`,
    String.raw`\*([^*\s](?:[^*]*[^*\s])?)\*`,
    String.raw`(https?:\/\/[^\s<>()\\]*[^\s<>().,;:!?'"\\])`,
    String.raw`\\([!-\/:-@[-\x60{-~])`,
  ].join('|'),
  'g',
);

const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]+:/;

const FILE_EXTENSIONS = new Set(
  'ts tsx js jsx mjs cjs json md mdx rs toml htm html css scss py go swift kt java sh yml yaml txt lock xml png jpg jpeg gif svg webp pdf sql plist'.split(' '),
);
const FILE_PATH = /^(?:\.\/|\.\.\/|\/)?[A-Za-z0-9_@+-][A-Za-z0-9_@.+-]*(?:\/[A-Za-z0-9_@.+-]+)*(?::\d+(?::\d+)?)?$/;

/** True when a code span reads as a file path (with an optional ":line[:col]"). */
export function isFilePath(text: string): boolean {
  if (!FILE_PATH.test(text)) return false;
  const path = text.replace(/(?::\d+){1,2}$/, '');
  const last = path.slice(path.lastIndexOf('/') + 1);
  const dot = last.lastIndexOf('.');
  if (dot > 0 && FILE_EXTENSIONS.has(last.slice(dot + 1).toLowerCase())) return true;
  return path.includes('/') && /\.[A-Za-z0-9]+$/.test(last);
}

/** True when the path, read against the root, stays inside it. */
export function staysInside(root: string, path: string): boolean {
  const bare = path.replace(/(?::\d+){1,2}$/, '');
  const base = root.replace(/\/+$/, '');
  const full = bare.startsWith('/') ? bare : `${base}/${bare}`;
  const parts: string[] = [];
  for (const segment of full.split('/')) {
    if (!segment || segment === '.') continue;
    if (segment === '..') {
      if (!parts.length) return false;
      parts.pop();
    } else {
      parts.push(segment);
    }
  }
  const rootParts = base.split('/').filter(Boolean);
  return parts.length > rootParts.length && rootParts.every((segment, i) => parts[i] === segment);
}

/** True for the addresses a click may open: http and https only. */
export function isWebAddress(url: string): boolean {
  return /^https?:\/\//i.test(url);
}

export function markdownInline(text: string, root: string | null): Inline[] {
  const out: Inline[] = [];
  let at = 0;
  const pushText = (t: string) => {
    if (!t) return;
    const last = out[out.length - 1];
    if (last?.k === 'text') last.text += t;
    else out.push({ k: 'text', text: t });
  };
  for (const m of text.matchAll(INLINE)) {
    const start = m.index ?? 0;
    pushText(text.slice(at, start));
    at = start + m[0].length;
    if (m[13] !== undefined) {
      pushText(m[13]);
    } else if (m[1] !== undefined) {
      out.push({ k: 'img', alt: unescapeMarkdown(m[1]), path: (m[2] ?? m[3]).trim() });
    } else if (m[4] !== undefined) {
      const target = (m[5] ?? m[6]).trim();
      const children = markdownInline(m[4], root);
      if (root && !SCHEME.test(target)) {
        if (target && staysInside(root, target)) out.push({ k: 'file', path: target, children });
        else out.push(...children);
      } else {
        out.push({ k: 'link', href: target, children });
      }
    } else if (m[7] !== undefined) {
      const code = m[7];
      if (root && isFilePath(code) && staysInside(root, code)) out.push({ k: 'file', path: code, children: [{ k: 'code', text: code }] });
      else out.push({ k: 'code', text: code });
    } else if (m[8] !== undefined || m[9] !== undefined) {
      out.push({ k: 'bold', children: markdownInline(m[8] ?? m[9], root) });
    } else if (m[10] !== undefined) {
      out.push({ k: 'strike', children: markdownInline(m[10], root) });
    } else if (m[11] !== undefined) {
      out.push({ k: 'em', text: m[11] });
    } else {
      out.push({ k: 'url', href: m[12] });
    }
  }
  pushText(text.slice(at));
  return out;
}
