// skills.ts: the rules that rank, search, name and group a folder's skills, and the texts the
// project analysis shows (its setup prompt, ages and checklist counts). Pure functions: the
// stores hand in the kit, the use counts and the time.
import type { Check, Idea, KitList, KitSkill, OverviewView, SavedOverview } from '../client/types';
import { agentName } from './display';

export const TOP_SKILLS = 5;
export const GROUP_LIMIT = 12;
export const SCOPE_LABELS: Record<string, string> = { project: 'This folder’s own', user: 'Your own' };

/** "<agent>:<name>"; a shared skill's twin key uses the other agent. */
export const skillKey = (s: KitSkill) => `${s.agent}:${s.name}`;
export const twinKey = (s: KitSkill) => (s.also ? `${s.also}:${s.name}` : null);

/** The skills the user can run: every one that a plugin does not bring. */
export function usableSkills(kit: KitList): KitSkill[] {
  return kit.skills.filter((s) => s.scope !== 'plugin');
}

/**
 * The skills by use (own count plus the twin's), then by place in the recent list, then kit
 * order; each offered for the agent that ran it more.
 */
export function skillsByUse(skills: readonly KitSkill[], recent: readonly string[], use: Readonly<Record<string, number>>): KitSkill[] {
  const place = (k: string | null) => (k === null ? -1 : recent.indexOf(k));
  const ranked = skills.map((s, order) => {
    const own = use[skillKey(s)] ?? 0;
    const twin = twinKey(s);
    const other = twin ? (use[twin] ?? 0) : 0;
    const places = [place(skillKey(s)), place(twin)].filter((i) => i >= 0);
    const recentAt = places.length ? Math.min(...places) : Number.POSITIVE_INFINITY;
    const shown = s.also && other > own ? { ...s, agent: s.also, also: s.agent } : s;
    return { s: shown, count: own + other, recentAt, order };
  });
  ranked.sort((a, b) => b.count - a.count || a.recentAt - b.recentAt || a.order - b.order);
  return ranked.map((r) => r.s);
}

/** The first five usable skills by use (see `skillsByUse`). */
export function topSkills(kit: KitList, recent: readonly string[], use: Readonly<Record<string, number>>): KitSkill[] {
  return skillsByUse(usableSkills(kit), recent, use).slice(0, TOP_SKILLS);
}

/** The skills run at least once (either agent), by use, at most five. */
export function mostUsedSkills(skills: readonly KitSkill[], recent: readonly string[], use: Readonly<Record<string, number>>): KitSkill[] {
  const used = (s: KitSkill) => (use[skillKey(s)] ?? 0) + (use[twinKey(s) ?? ''] ?? 0) > 0;
  return skillsByUse(skills.filter(used), recent, use).slice(0, TOP_SKILLS);
}

/** Ranks: 0 the name starts with the query, 1 a part of it does, 2 the name holds it, 3 the description does. */
export function skillRank(s: KitSkill, q: string): number | null {
  const name = s.name.toLowerCase();
  if (name.startsWith(q)) return 0;
  if (name.split(/[-:_.]/).some((part) => part.startsWith(q))) return 1;
  if (name.includes(q)) return 2;
  if (s.desc.toLowerCase().includes(q)) return 3;
  return null;
}

export function skillSearch<S extends KitSkill>(skills: readonly S[], query: string): S[] {
  const q = query.trim().toLowerCase();
  if (!q) return [...skills];
  const hits: { s: S; rank: number; i: number }[] = [];
  skills.forEach((s, i) => {
    const rank = skillRank(s, q);
    if (rank !== null) hits.push({ s, rank, i });
  });
  return hits.sort((a, b) => a.rank - b.rank || a.i - b.i).map((h) => h.s);
}

/** The prompt of a task that runs a skill: "/name" for Claude, "$name" for Codex, then the input. */
export function skillLine(s: Pick<KitSkill, 'name' | 'agent'>, input: string): string {
  const head = `${s.agent === 'codex' ? '$' : '/'}${s.name}`;
  const rest = input.trim();
  return rest ? `${head} ${rest}` : head;
}

export function skillKind(s: KitSkill): string {
  if (s.agent === 'codex' && !s.also) return s.scope === 'project' ? 'Codex project skill' : 'Your Codex skill';
  const who = s.scope === 'project' ? 'Project ' : s.scope === 'user' ? 'Your ' : 'Plugin ';
  return who + (s.kind === 'command' ? 'command' : 'skill');
}

export function skillAgents(s: KitSkill): string {
  return s.also ? `${agentName(s.agent)} · ${agentName(s.also)}` : agentName(s.agent);
}

// Grouping.

export interface SkillGroup {
  key: string;
  label: string;
  sub: string;
  skills: KitSkill[];
  /** True for the leftover group that carries the scope's label. */
  plain: boolean;
}

const STOP = new Set(['and', 'for', 'the', 'with', 'from', 'into', 'not', 'to', 'of', 'in', 'on', 'at', 'by', 'or', 'me', 'my', 'it', 'is', 'as']);

/** A word's stem: a plural "s" and an "-ing" (with a doubled last letter) go. */
export function wordKey(word: string): string {
  let w = word;
  if (w.length > 3 && w.endsWith('s') && !w.endsWith('ss')) w = w.slice(0, -1);
  if (w.length > 5 && w.endsWith('ing')) {
    w = w.slice(0, -3);
    if (/(bb|dd|gg|mm|nn|pp|rr|tt)$/.test(w)) w = w.slice(0, -1);
  }
  return w;
}

interface Words {
  words: string[];
  keys: string[];
  counting: Set<string>;
}

function wordsOf(name: string): Words {
  const words = name.toLowerCase().split(/[-_.:]/).filter(Boolean);
  const keys = words.map(wordKey);
  const counting = new Set<string>();
  words.forEach((w, i) => {
    if (i === 0 || (keys[i].length > 2 && !STOP.has(w))) counting.add(keys[i]);
  });
  return { words, keys, counting };
}

function groupLabel(members: KitSkill[], key: string): string {
  const parsed = members.map((s) => wordsOf(s.name));
  const at = parsed.map((p) => p.keys.indexOf(key));
  const spell = new Map<string, number>();
  parsed.forEach((p, i) => spell.set(p.words[at[i]], (spell.get(p.words[at[i]]) ?? 0) + 1));
  const word = [...spell.entries()].sort((a, b) => b[1] - a[1] || a[0].length - b[0].length || (a[0] < b[0] ? -1 : 1))[0][0];
  const label = [word];
  for (let d = -1; ; d--) {
    const w = parsed[0].words[at[0] + d];
    if (w === undefined || !parsed.every((p, i) => p.words[at[i] + d] === w)) break;
    label.unshift(w);
  }
  for (let d = 1; ; d++) {
    const w = parsed[0].words[at[0] + d];
    if (w === undefined || !parsed.every((p, i) => p.words[at[i] + d] === w)) break;
    label.push(w);
  }
  return label.join('-');
}

function groupByName(skills: readonly KitSkill[], plainLabel: string): SkillGroup[] {
  const info = skills.map((s) => wordsOf(s.name));
  const groups = new Map<string, number[]>();
  skills.forEach((_, i) => {
    const first = info[i].keys[0];
    if (first === undefined) return;
    groups.set(first, [...(groups.get(first) ?? []), i]);
  });
  for (const [k, members] of groups) if (members.length < 2) groups.delete(k);
  for (;;) {
    const grouped = new Set([...groups.values()].flat());
    const count = new Map<string, number>();
    skills.forEach((_, i) => {
      if (grouped.has(i)) return;
      for (const k of info[i].counting) count.set(k, (count.get(k) ?? 0) + 1);
    });
    let best: string | null = null;
    let bestSize = 1;
    for (const k of [...count.keys()].sort()) {
      const size = count.get(k)! + (groups.get(k)?.length ?? 0);
      if (size > bestSize) {
        best = k;
        bestSize = size;
      }
    }
    if (best === null) break;
    const add = skills.map((_, i) => i).filter((i) => !grouped.has(i) && info[i].counting.has(best));
    groups.set(best, [...(groups.get(best) ?? []), ...add]);
  }
  const grouped = new Set([...groups.values()].flat());
  const out: SkillGroup[] = [...groups.entries()]
    .map(([key, members]) => {
      const list = members.sort((a, b) => a - b).map((i) => skills[i]);
      return { key, label: groupLabel(list, key), sub: '', skills: list, plain: false };
    })
    .sort((a, b) => (a.label < b.label ? -1 : a.label > b.label ? 1 : 0));
  const rest = skills.filter((_, i) => !grouped.has(i));
  if (rest.length) out.push(out.length ? { key: 'other', label: 'Other', sub: '', skills: rest, plain: false } : { key: 'plain', label: plainLabel, sub: '', skills: rest, plain: true });
  return out;
}

function groupByPack(skills: readonly KitSkill[], plainLabel: string): SkillGroup[] {
  const out: SkillGroup[] = [];
  const loose = skills.filter((s) => !s.pack);
  if (loose.length) out.push({ key: 'plain', label: plainLabel, sub: '', skills: loose, plain: true });
  const packs = new Map<string, KitSkill[]>();
  for (const s of skills) if (s.pack) packs.set(s.pack, [...(packs.get(s.pack) ?? []), s]);
  const bySize = (a: [string, KitSkill[]], b: [string, KitSkill[]]) => b[1].length - a[1].length || (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0);
  for (const [pack, list] of [...packs.entries()].sort(bySize)) {
    const parts = new Map<string, KitSkill[]>();
    for (const s of list) parts.set(s.part ?? '', [...(parts.get(s.part ?? '') ?? []), s]);
    if (parts.size >= 2 && !parts.has('')) {
      for (const [part, members] of [...parts.entries()].sort(bySize)) out.push({ key: `${pack}/${part}`, label: part, sub: pack, skills: members, plain: false });
    } else {
      out.push({ key: pack, label: pack, sub: '', skills: list, plain: false });
    }
  }
  return out;
}

export type GroupBy = 'name' | 'pack';

export function hasPacks(skills: readonly KitSkill[]): boolean {
  return skills.some((s) => !!s.pack);
}

/** The stored choice, else "pack" when packs exist and "name" otherwise. */
export function groupChoice(stored: GroupBy | null, skills: readonly KitSkill[]): GroupBy {
  if (stored === 'pack' && !hasPacks(skills)) return 'name';
  return stored ?? (hasPacks(skills) ? 'pack' : 'name');
}

export function groupSkills(skills: readonly KitSkill[], by: GroupBy, plainLabel: string): SkillGroup[] {
  return by === 'pack' && hasPacks(skills) ? groupByPack(skills, plainLabel) : groupByName(skills, plainLabel);
}

export interface SkillFold extends SkillGroup {
  fold: string;
  open: boolean;
}

/** Folds for more than 12 skills when grouping gives at least two groups; none otherwise. */
export function skillGroups(skills: readonly KitSkill[], scope: string, by: GroupBy, folds: Readonly<Record<string, boolean>>): SkillFold[] {
  if (skills.length <= GROUP_LIMIT) return [];
  const groups = groupSkills(skills, by, SCOPE_LABELS[scope] ?? scope);
  if (groups.length < 2) return [];
  return groups.map((g) => ({ ...g, fold: `${scope}/${g.key}`, open: folds[`${scope}/${g.key}`] === true }));
}

// The skill finder.

export interface FinderSection { title: string; skills: KitSkill[] }

/** The matches of a query in one list; else the folder's and the user's skills, in their groups when many. */
export function finderSections(all: KitSkill[], query: string, by: GroupBy): FinderSection[] {
  if (query.trim()) return [{ title: '', skills: skillSearch(all, query) }];
  const out: FinderSection[] = [];
  for (const [scope, title] of [['project', 'This folder'], ['user', 'Yours']] as const) {
    const list = all.filter((s) => s.scope === scope);
    if (!list.length) continue;
    const groups = skillGroups(list, scope, by, {});
    if (!groups.length) out.push({ title, skills: list });
    for (const g of groups) out.push({ title: g.plain ? `${title} · ${g.label}` : `${title} · ${g.sub ? `${g.sub} / ` : ''}${g.label}`, skills: g.skills });
  }
  return out;
}

// Project analysis.

/** Whether an analysis failed because no agent program was found. */
export function agentMissing(error: string | null): boolean {
  return !!error && error.endsWith('was not found');
}

/** The analysis's skill ideas that are not yet skills of the folder. */
export function newIdeas(view: OverviewView | null, kit: KitList): Idea[] {
  const own = new Set(kit.skills.filter((s) => s.scope === 'project').map((s) => s.name));
  return (view?.saved?.ideas ?? []).filter((i) => !own.has(i.name));
}

/**
 * What the Skills tab shows where its ideas go: the ideas; else, while the analysis runs, that
 * it is reading; the agent-missing help or the error; an offer to analyse; an offer to analyse
 * again when the analysis is older than skill ideas; else nothing.
 */
export type IdeasState = 'list' | 'loading' | 'running' | 'agent' | 'error' | 'none' | 'old' | 'empty';

export function ideasState(view: OverviewView | null, ideas: readonly Idea[]): IdeasState {
  if (ideas.length) return 'list';
  if (!view) return 'loading';
  if (view.running) return 'running';
  if (view.error) return agentMissing(view.error) ? 'agent' : 'error';
  if (!view.saved) return 'none';
  return view.saved.ideas === undefined ? 'old' : 'empty';
}

/** "just now", "<m>m ago", "<h>h ago" or "<d> days ago". */
export function analysisAge(time: number, now: number): string {
  const minutes = Math.round((now - time) / 60_000);
  if (minutes < 1) return 'just now';
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.round(minutes / 60);
  if (hours < 48) return `${hours}h ago`;
  return `${Math.round(hours / 24)} days ago`;
}

export interface CheckCounts {
  missing: number;
  look: number;
  required: number;
  inPlace: number;
  allGood: boolean;
}

export function checkCounts(saved: Pick<SavedOverview, 'checked' | 'checks'>): CheckCounts {
  const checks = saved.checks ?? [];
  const missing = checks.filter((c) => c.state === 'missing' && !c.optional).length;
  const look = checks.filter((c) => c.state === 'warn' || (c.state === 'missing' && c.optional)).length;
  const required = checks.filter((c) => !c.optional).length;
  const allGood = saved.checked > 0 && checks.length > 0 && missing === 0 && look === 0;
  return { missing, look, required, inPlace: required - missing, allGood };
}

/** The state a checklist row shows. */
export function checkState(c: Check): string {
  if (c.state === 'missing') return c.optional ? 'warn' : 'missing';
  return c.state || 'unknown';
}

/**
 * The command a checklist row shows: how to fix a required item that is missing, nothing for an
 * item in place or one to look at (an optional item that is missing among them), else how it is
 * checked.
 */
export function checkLine(c: Check): string {
  const state = checkState(c);
  if (state === 'missing') return c.fix ? `fix: ${c.fix}` : c.test;
  return state === 'ok' || state === 'warn' ? '' : c.test;
}

const RULES = [
  'Rules:',
  '- Ask me before anything that needs sudo, a paid account or a secret you do not have.',
  '- Never make up secret values: create the file from its example and list what I have to fill in.',
  '- Do not change files that are tracked in git.',
  '- At the end run every check again and report a table: item, OK or still missing, and what I have to do by hand.',
].join('\n');

function checkItem(c: Check, n: number, single: boolean): string {
  let line = `${n}. ${c.title}`;
  if (c.optional && !single) line += ' (optional: ask me before installing it)';
  if (c.note) line += ` (found: ${c.note})`;
  if (c.test) line += `\n   Check: \`${c.test}\``;
  if (c.fix) line += `\n   Fix: \`${c.fix}\``;
  return line;
}

/** The prompt of a task that sets the project up, or fixes one check of its checklist. */
export function setupPrompt(saved: SavedOverview, one: Check | null): string {
  const checks = saved.checks ?? [];
  const blocks: string[] = [];
  if (one) {
    blocks.push('Fix this one thing in the setup of this project on this computer. Do not touch anything else:');
    blocks.push(checkItem(one, 1, true));
  } else {
    blocks.push('Set up this project on this computer so it is ready to run in development.');
    const items = saved.checked > 0 ? checks.filter((c) => c.state !== 'ok') : checks;
    if (items.length) {
      blocks.push('Go through this checklist in order. Check each item first and skip what is already in place:');
      blocks.push(items.map((c, i) => checkItem(c, i + 1, false)).join('\n'));
    }
    const ok = saved.checked > 0 ? checks.filter((c) => c.state === 'ok') : [];
    if (ok.length) blocks.push(`Already in place, leave as it is: ${ok.map((c) => c.title).join('; ')}.`);
  }
  blocks.push(RULES);
  if (saved.setup.trim()) blocks.push(`The setup guide of the project, for reference:\n\n${saved.setup}`);
  return blocks.filter((b) => b !== '').join('\n\n');
}

/** An idea's text without its leading front matter block. */
export function withoutFrontMatter(text: string): string {
  const m = /^---\r?\n[\s\S]*?\r?\n---\r?\n?/.exec(text);
  return m ? text.slice(m[0].length) : text;
}

/**
 * Where a skill popover goes: beside its anchor (12 px right when it fits, else 12 px left,
 * 8 px from the edges), its top 12 px above the anchor's; "above" puts its bottom 8 px over the
 * anchor instead.
 */
export function popoverPlace(anchor: { left: number; right: number; top: number }, width: number, win: { w: number; h: number }, above: boolean) {
  if (above) return { left: Math.max(8, Math.min(anchor.left, win.w - 8 - width)), bottom: win.h - anchor.top + 8 };
  const right = anchor.right + 12;
  const left = right + width <= win.w - 8 ? right : Math.max(8, anchor.left - 12 - width);
  return { left, top: Math.max(8, Math.min(anchor.top - 12, win.h - 8 - 200)) };
}
