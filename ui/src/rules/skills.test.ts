import { describe, expect, it } from 'vitest';
import type { Check, KitList, KitSkill, OverviewView, SavedOverview } from '../client/types';
import { ruleChips, skillsBlockHeight } from './skillsBlock';
import {
  agentMissing, analysisAge, checkCounts, checkState, finderSections, groupChoice, groupSkills, ideasState, mostUsedSkills, newIdeas, setupPrompt,
  skillAgents, skillGroups, skillKind, skillLine, skillSearch, skillsByUse, topSkills, withoutFrontMatter,
} from './skills';

const skill = (name: string, more: Partial<KitSkill> = {}): KitSkill => ({
  name, desc: '', hint: '', agent: 'claude', scope: 'project', kind: 'skill', path: `/p/.claude/skills/${name}/SKILL.md`, ...more,
});
const kit = (skills: KitSkill[]): KitList => ({ skills, rules: [] });
const names = (list: KitSkill[]) => list.map((s) => s.name);

describe('top skills', () => {
  it('ranks by use with the twin counted, then by the recent list, then kit order, and leaves plugins out', () => {
    const list = kit([
      skill('a'), skill('b'), skill('c', { also: 'codex' }), skill('d'), skill('plug', { scope: 'plugin' }), skill('e'), skill('f'), skill('g'),
    ]);
    const use = { 'claude:b': 2, 'claude:c': 1, 'codex:c': 3, 'claude:plug': 9 };
    const top = topSkills(list, ['claude:f', 'claude:e'], use);
    expect(names(top)).toEqual(['c', 'b', 'f', 'e', 'a']);
    // The shared skill was run more often with Codex, so it is offered for Codex.
    expect(top[0].agent).toBe('codex');
    expect(top[0].also).toBe('claude');
    expect(top[1].agent).toBe('claude');
  });
});

describe('skill search', () => {
  const list = [
    skill('deploy-app', { desc: 'Ships it' }),
    skill('app-release'),
    skill('snapshot', { desc: 'Take a picture' }),
    skill('lint', { desc: 'Checks the app style' }),
    skill('zap'),
  ];
  it.each([
    ['app', ['app-release', 'deploy-app', 'lint']],
    ['  APP ', ['app-release', 'deploy-app', 'lint']],
    ['nap', ['snapshot']],
    ['pict', ['snapshot']],
    ['', ['deploy-app', 'app-release', 'snapshot', 'lint', 'zap']],
    ['nothing', []],
  ])('ranks %j', (q, want) => {
    expect(names(skillSearch(list, q))).toEqual(want);
  });
});

describe('skill texts', () => {
  it('writes the line of a run for each agent', () => {
    expect(skillLine(skill('release'), '')).toBe('/release');
    expect(skillLine(skill('release'), '  v2 now ')).toBe('/release v2 now');
    expect(skillLine(skill('release', { agent: 'codex' }), 'x')).toBe('$release x');
  });
  it.each<[Partial<KitSkill>, string, string]>([
    [{}, 'Project skill', 'Claude'],
    [{ kind: 'command', scope: 'user' }, 'Your command', 'Claude'],
    [{ scope: 'plugin' }, 'Plugin skill', 'Claude'],
    [{ agent: 'codex' }, 'Codex project skill', 'Codex'],
    [{ agent: 'codex', scope: 'user' }, 'Your Codex skill', 'Codex'],
    [{ agent: 'codex', also: 'claude', scope: 'user' }, 'Your skill', 'Codex · Claude'],
    [{ also: 'codex' }, 'Project skill', 'Claude · Codex'],
  ])('names %j', (more, kind, agents) => {
    expect(skillKind(skill('x', more))).toBe(kind);
    expect(skillAgents(skill('x', more))).toBe(agents);
  });
});

describe('grouping skills', () => {
  it('groups by a shared word and leaves the rest in Other', () => {
    const list = [
      skill('release-notes'), skill('release-tag'), skill('writing-guide'), skill('fix-tests'), skill('run-tests'), skill('test-setup'),
      skill('lint'),
    ];
    const groups = groupSkills(list, 'name', 'This folder’s own');
    expect(groups.map((g) => [g.label, names(g.skills)])).toEqual([
      ['release', ['release-notes', 'release-tag']],
      ['tests', ['fix-tests', 'run-tests', 'test-setup']],
      ['Other', ['writing-guide', 'lint']],
    ]);
  });
  it('labels a group with the words all its skills share around the key', () => {
    const groups = groupSkills([skill('git-commit-message'), skill('git-commit-review')], 'name', 'x');
    expect(groups.map((g) => g.label)).toEqual(['git-commit']);
  });
  it('keeps the scope label when no group forms', () => {
    const groups = groupSkills([skill('alpha'), skill('beta')], 'name', 'Your own');
    expect(groups).toEqual([expect.objectContaining({ label: 'Your own', plain: true })]);
  });
  it('groups by pack, loose first, then larger packs, and splits a pack by parts', () => {
    const list = [
      skill('a', { pack: 'small/pack' }),
      skill('b'),
      skill('c', { pack: 'big/kit', part: 'docs' }),
      skill('d', { pack: 'big/kit', part: 'code' }),
      skill('e', { pack: 'big/kit', part: 'code' }),
    ];
    const groups = groupSkills(list, 'pack', 'This folder’s own');
    expect(groups.map((g) => [g.label, g.sub, names(g.skills)])).toEqual([
      ['This folder’s own', '', ['b']],
      ['code', 'big/kit', ['d', 'e']],
      ['docs', 'big/kit', ['c']],
      ['small/pack', '', ['a']],
    ]);
    expect(groupChoice(null, list)).toBe('pack');
    expect(groupChoice(null, [skill('x')])).toBe('name');
  });
  it('folds only more than twelve skills that make two groups', () => {
    const twelve = Array.from({ length: 10 }, (_, i) => skill(`item${i}`)).concat(skill('release-a'), skill('release-b'));
    expect(skillGroups(twelve, 'project', 'name', {})).toEqual([]);
    const thirteen = [...twelve, skill('writing-c')];
    const folds = skillGroups(thirteen, 'project', 'name', { 'project/release': true });
    expect(folds.map((f) => [f.fold, f.label, f.open])).toEqual([['project/release', 'release', true], ['project/other', 'Other', false]]);
    expect(folds[1].skills.map((s) => s.name)).toContain('writing-c');
  });
});

describe('rule chips and the block height', () => {
  it('stops before a row past the limit and leaves room for the more chip', () => {
    const r = ruleChips(['CLAUDE.md', 'AGENTS.md', 'style', 'tests', 'release-notes-and-more'], 208, 1);
    // Two chips would fit the row, but then no "+<n>" chip would.
    expect(r.shown).toEqual(['CLAUDE.md']);
    expect(r.left).toBe(4);
    expect(r.rows).toBe(1);
    expect(ruleChips(['a'], 208, 2)).toEqual({ shown: ['a'], left: 0, rows: 1 });
    expect(skillsBlockHeight(3, 3, ['CLAUDE.md'], false)).toBe(24 + 90 + 26 + 13 + 24 + 24);
  });
});

const check = (id: string, state: Check['state'], more: Partial<Check> = {}): Check => ({ id, title: `Title ${id}`, test: `test ${id}`, fix: '', state, note: '', optional: false, ...more });
const saved = (checks: Check[] | undefined, checked = 0, setup = ''): SavedOverview => ({ overview: '', setup, head: 'abc', made: 0, agent: 'claude', checked, checks });

describe('the analysis texts', () => {
  it.each([
    [10_000, 'just now'],
    [5 * 60_000, '5m ago'],
    [90 * 60_000, '2h ago'],
    [47 * 3600_000, '47h ago'],
    [72 * 3600_000, '3 days ago'],
  ])('ages %d ms as %s', (ms, text) => {
    expect(analysisAge(1_000_000_000, 1_000_000_000 + ms)).toBe(text);
  });
  it('counts the checklist', () => {
    const checks = [check('a', 'ok'), check('b', 'missing'), check('c', 'missing', { optional: true }), check('d', 'warn'), check('e', '')];
    expect(checkCounts(saved(checks, 5))).toEqual({ missing: 1, look: 2, required: 4, inPlace: 3, allGood: false });
    expect(checkCounts(saved([check('a', 'ok')], 5)).allGood).toBe(true);
    expect(checkCounts(saved([check('a', 'ok')], 0)).allGood).toBe(false);
    expect(checkCounts(saved([], 5)).allGood).toBe(false);
    expect(checks.map(checkState)).toEqual(['ok', 'missing', 'warn', 'warn', 'unknown']);
  });
  it('writes the setup prompt for the whole checked list', () => {
    const checks = [
      check('a', 'ok'),
      check('b', 'missing', { fix: 'npm ci', note: 'no node_modules' }),
      check('c', 'missing', { optional: true, test: '' }),
    ];
    expect(setupPrompt(saved(checks, 5, 'Run npm ci.'), null)).toBe([
      'Set up this project on this computer so it is ready to run in development.',
      'Go through this checklist in order. Check each item first and skip what is already in place:',
      '1. Title b (found: no node_modules)\n   Check: `test b`\n   Fix: `npm ci`\n2. Title c (optional: ask me before installing it)',
      'Already in place, leave as it is: Title a.',
      'Rules:\n- Ask me before anything that needs sudo, a paid account or a secret you do not have.\n- Never make up secret values: create the file from its example and list what I have to fill in.\n- Do not change files that are tracked in git.\n- At the end run every check again and report a table: item, OK or still missing, and what I have to do by hand.',
      'The setup guide of the project, for reference:\n\nRun npm ci.',
    ].join('\n\n'));
  });
  it('writes the prompt for one check without the optional remark or the items in place', () => {
    const one = check('c', 'missing', { optional: true });
    const text = setupPrompt(saved([check('a', 'ok'), one], 5), one);
    expect(text.startsWith('Fix this one thing in the setup of this project on this computer. Do not touch anything else:\n\n1. Title c\n   Check: `test c`\n\nRules:')).toBe(true);
    expect(text).not.toContain('optional');
    expect(text).not.toContain('Already in place');
  });
  it('lists every check of a list never checked', () => {
    expect(setupPrompt(saved([check('a', 'ok'), check('b', '')], 0), null)).toContain('1. Title a\n   Check: `test a`\n2. Title b');
  });
  it('drops the front matter of an idea', () => {
    expect(withoutFrontMatter('---\nname: x\n---\n# Body\n')).toBe('# Body\n');
    expect(withoutFrontMatter('# Body')).toBe('# Body');
  });
});

describe('the Skills tab and the finder', () => {
  it('lists every skill by use and keeps the used ones for Most used', () => {
    const list = [skill('a'), skill('b'), skill('c', { also: 'codex' }), skill('d')];
    const use = { 'claude:b': 1, 'codex:c': 2 };
    expect(names(skillsByUse(list, ['claude:d'], use))).toEqual(['c', 'b', 'd', 'a']);
    expect(skillsByUse(list, [], use)[0].agent).toBe('codex');
    expect(names(mostUsedSkills(list, [], use))).toEqual(['c', 'b']);
    const many = Array.from({ length: 8 }, (_, i) => skill(`s${i}`));
    expect(mostUsedSkills(many, [], Object.fromEntries(many.map((s, i) => [`claude:${s.name}`, i + 1]))).length).toBe(5);
  });

  const view = (more: Partial<OverviewView> = {}): OverviewView => ({ saved: null, head: '', running: false, error: null, tries: 0, checking: false, checkError: null, ...more });
  const saved = (ideas?: { name: string; desc: string; text: string }[]): SavedOverview =>
    ({ overview: 'o', setup: 's', head: '', made: 0, agent: 'claude', checks: [], checked: 0, ...(ideas ? { ideas } : {}) }) as unknown as SavedOverview;
  const idea = (name: string) => ({ name, desc: `About ${name}`, text: `---\nname: ${name}\n---\nDo ${name}.` });

  it('shows the ideas, else where the analysis stands', () => {
    const cases: [string, OverviewView | null, string][] = [
      ['not loaded yet', null, 'loading'],
      ['running without ideas', view({ running: true }), 'running'],
      ['no agent', view({ error: 'The claude program was not found' }), 'agent'],
      ['failed', view({ error: 'The agent stopped', tries: 1 }), 'error'],
      ['never analysed', view(), 'none'],
      ['analysed before ideas', view({ saved: saved() }), 'old'],
      ['no ideas left', view({ saved: saved([]) }), 'empty'],
      ['ideas', view({ saved: saved([idea('ship')]), running: true }), 'list'],
    ];
    for (const [name, v, want] of cases) {
      expect(ideasState(v, newIdeas(v, kit([]))), name).toBe(want);
    }
    // An idea that is already a skill of the folder is not offered; a user skill of that name does not count.
    const v = view({ saved: saved([idea('ship'), idea('lint')]) });
    expect(newIdeas(v, kit([skill('ship'), skill('lint', { scope: 'user' })])).map((i) => i.name)).toEqual(['lint']);
    expect(agentMissing('Codex was not found')).toBe(true);
    expect(agentMissing('The run was not found in time')).toBe(false);
    expect(agentMissing(null)).toBe(false);
  });

  it('splits the finder by the stored grouping, and a query into one list', () => {
    const own = [
      ...Array.from({ length: 7 }, (_, i) => skill(`deploy-${i}`, { pack: 'ops' })),
      ...Array.from({ length: 6 }, (_, i) => skill(`write-${i}`)),
    ];
    const mine = [skill('notes', { scope: 'user' })];
    const titles = (by: 'name' | 'pack') => finderSections([...own, ...mine], '', by).map((s) => `${s.title} · ${s.skills.length}`);
    expect(titles('name')).toEqual(['This folder · deploy · 7', 'This folder · write · 6', 'Yours · 1']);
    expect(titles('pack')).toEqual(['This folder · This folder’s own · 6', 'This folder · ops · 7', 'Yours · 1']);
    expect(finderSections([...own, ...mine], 'write-5', 'pack')).toEqual([{ title: '', skills: [own[12]] }]);
  });
});
