// skillsBlock.ts: the layout of a project card's skills block: the rule chips in rows and the
// block's height, which the canvas adds to the open project card.

export const SKILLS_BLOCK = {
  header: 24,
  find: 36,
  row: 30,
  none: 22,
  newSkill: 26,
  divider: 13,
  rulesHeader: 24,
  chipRow: 24,
  chipGap: 6,
  moreChip: 40,
  mostSkills: 5,
  /** The block's width on the canvas's project card. */
  width: 208,
  closedRows: 2,
} as const;

export interface RuleChips {
  shown: string[];
  left: number;
  rows: number;
}

/** A chip is 22 + 7 per character wide, at most the full width. */
export function chipWidth(name: string, width: number): number {
  return Math.min(width, 22 + 7 * Array.from(name).length);
}

/**
 * Places chips in rows with 6-pixel gaps. Stops before a chip that would need a row beyond
 * `maxRows`, and on the last allowed row before a chip (other than the last) after which a
 * "+<n>" chip of 40 pixels would no longer fit. `rows` counts one more when the "+<n>" chip is
 * needed but does not fit in the last row.
 */
export function ruleChips(names: readonly string[], width: number, maxRows: number): RuleChips {
  const { chipGap: gap, moreChip } = SKILLS_BLOCK;
  const shown: string[] = [];
  let rows = 0;
  let x = 0;
  for (let i = 0; i < names.length; i++) {
    const w = chipWidth(names[i], width);
    let row = rows;
    let end = x + (x > 0 ? gap : 0) + w;
    if (rows === 0 || end > width) {
      row = rows + 1;
      end = w;
    }
    if (row > maxRows) break;
    if (row === maxRows && i < names.length - 1 && end + gap + moreChip > width) break;
    rows = row;
    x = end;
    shown.push(names[i]);
  }
  const left = names.length - shown.length;
  if (left > 0 && (rows === 0 || x + gap + moreChip > width)) rows++;
  return { shown, left, rows };
}

/** 24, +36 with more usable skills than shown, +30 per shown skill (22 when none), +26; with rules, +13 + 24 + 24 per chip row + 6 per gap between rows. */
export function skillsBlockHeight(usable: number, shown: number, ruleNames: readonly string[], rulesOpen: boolean): number {
  const b = SKILLS_BLOCK;
  let h = b.header + (usable > shown ? b.find : 0) + (shown > 0 ? b.row * shown : b.none) + b.newSkill;
  if (ruleNames.length) {
    const { rows } = ruleChips(ruleNames, b.width, rulesOpen ? Number.POSITIVE_INFINITY : b.closedRows);
    h += b.divider + b.rulesHeader + b.chipRow * rows + b.chipGap * Math.max(0, rows - 1);
  }
  return h;
}
