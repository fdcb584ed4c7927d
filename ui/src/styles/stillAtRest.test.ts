// What the stylesheets ask the engine to keep doing while nothing moves. In the desktop host
// WebKit composites on the CPU where no GPU is at hand, so every standing layer costs memory and
// every repaint under a backdrop filter blurs again: at rest nothing may animate, hold a layer
// of its own or be blurred behind.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

interface Rule {
  file: string;
  selectors: string[];
  body: string;
}

/** The style rules of a stylesheet, with those inside @media and @supports; keyframes are left out. */
function rulesOf(file: string, css: string): Rule[] {
  const text = css.replace(/\/\*[\s\S]*?\*\//g, '');
  const out: Rule[] = [];
  const open: string[] = [];
  let start = 0;
  let skipDepth = -1;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (ch === '{') {
      // A statement before the rule (an @import) ends at its semicolon.
      const prelude = text.slice(start, i).split(';').pop()!.trim();
      open.push(prelude);
      if (skipDepth < 0 && prelude.startsWith('@keyframes')) skipDepth = open.length;
      start = i + 1;
    } else if (ch === '}') {
      const prelude = open.pop() ?? '';
      if (skipDepth < 0 && !prelude.startsWith('@')) {
        out.push({ file, selectors: prelude.split(',').map((s) => s.trim().replace(/\s+/g, ' ')), body: text.slice(start, i) });
      }
      if (skipDepth > open.length) skipDepth = -1;
      start = i + 1;
    }
  }
  return out;
}

const rules = readdirSync(__dirname)
  .filter((name) => name.endsWith('.css'))
  .flatMap((name) => rulesOf(name, readFileSync(join(__dirname, name), 'utf8')));

function declared(rule: Rule, property: string): string | null {
  const found = new RegExp(`(?:^|;|\\s)${property}\\s*:\\s*([^;]+)`).exec(rule.body);
  return found ? found[1].trim() : null;
}

const DESKTOP = ':root[data-shell="app"]';

describe('the stylesheets at rest', () => {
  it('finds the rules it checks', () => {
    expect(rules.length).toBeGreaterThan(300);
    expect(rules.some((r) => r.selectors.includes('.glass'))).toBe(true);
  });

  it('ask for no standing compositing layer', () => {
    const layered = rules.filter((r) => declared(r, 'will-change') !== null).map((r) => `${r.file}: ${r.selectors.join(', ')}`);
    expect(layered).toEqual([]);
  });

  it('blur nothing behind a surface in the desktop host', () => {
    const blurred = rules.filter((r) => {
      const value = declared(r, 'backdrop-filter') ?? declared(r, '-webkit-backdrop-filter');
      return value !== null && !value.startsWith('none');
    });
    expect(blurred.length).toBeGreaterThan(0);
    // A desktop-shell rule that takes the filter away, for every element or for that selector.
    const lifted = (selector: string) => rules.some((r) =>
      declared(r, 'backdrop-filter') === 'none !important' && declared(r, '-webkit-backdrop-filter') === 'none !important' &&
      r.selectors.some((s) => s === `${DESKTOP} *` || s === `${DESKTOP} ${selector}`));
    const kept = blurred.flatMap((r) => r.selectors.filter((s) => !s.startsWith(':root[data-shell="browser"]') && !lifted(s)));
    expect(kept).toEqual([]);
  });

  it('run endless animations only on the marks of work under way', () => {
    const endless = rules.filter((r) => /\binfinite\b/.test(declared(r, 'animation') ?? ''));
    const selectors = endless.flatMap((r) => r.selectors).sort();
    expect(selectors).toEqual(['.dots i', '.log .cursor', '.spinner', '.spinner']);
  });
});
