// SkillsTab: a folder's skills in the project panel: the analysis's skill ideas, the most used
// skills, the folder's own and the user's (in folds when there are many), each with a run button.
import { useEffect, useState } from 'react';
import type { KitSkill } from '../../client/types';
import { keyLabel } from '../../rules/display';
import { GROUP_LIMIT, hasPacks, mostUsedSkills, newIdeas, skillAgents, skillGroups, skillSearch, skillsByUse, usableSkills } from '../../rules/skills';
import type { BoardStore } from '../../store/boardStore';
import { analysisStore, kitStore, sendKitAction } from '../../store/kitPage';
import { useStore } from '../../store/useStore';
import { pageOs } from '../cardMenuDeeds';
import { SkillIdeas } from './SkillIdeas';
import { GroupBySwitch, SkillFolds } from './SkillFolds';

function SkillRow({ skill: s, folder, alt }: { skill: KitSkill; folder: string; alt: string }) {
  return (
    <div className="skill-row">
      <button type="button" className="mini" aria-label={`Run the ${s.name} skill`} title={`Run /${s.name} now with ${skillAgents(s).split(' · ')[0]}. ${alt}-click to add input`}
        onClick={(e) => sendKitAction({ kind: 'run', project: folder, skill: s, anchor: e.altKey ? e.currentTarget.getBoundingClientRect() : undefined })}>▶</button>
      <button type="button" className="link grow" title={s.desc ? `${s.desc} · Click to read or edit it` : 'Click to read or edit it'}
        onClick={() => sendKitAction({ kind: 'library', project: folder, path: s.path })}>
        <span className="mono">/{s.name}</span> <span className="quiet">{s.desc}</span>
      </button>
      <span className="quiet">{skillAgents(s)}</span>
    </div>
  );
}

export function SkillsTab({ board, folder }: { board: BoardStore; folder: string }) {
  const kits = kitStore();
  const analyses = analysisStore();
  useStore(kits);
  useStore(analyses);
  useEffect(() => kits.watch(folder), [kits, folder]);
  useEffect(() => analyses.analyseOpenFolder(folder));
  const [query, setQuery] = useState('');
  const kit = kits.kitOf(folder);
  const usable = usableSkills(kit);
  const many = usable.length > GROUP_LIMIT;
  const q = many ? query.trim() : '';
  const view = analyses.analysisOf(folder);
  const ideas = newIdeas(view, kit);
  const recent = kits.recent(folder);
  const use = kits.use(folder);
  const alt = keyLabel(['alt'], pageOs());
  const row = (s: KitSkill) => <SkillRow key={`${s.agent}:${s.name}:${s.path}`} skill={s} folder={folder} alt={alt} />;
  const section = (scope: 'project' | 'user', title: string) => {
    const list = skillsByUse(usable.filter((s) => s.scope === scope), recent, use);
    const folds = skillGroups(list, scope, kits.groupBy(kit.skills), kits.folds(folder));
    const allOpen = folds.every((f) => f.open);
    return (
      <section aria-label={title}>
        <div className="section-head">
          <h3 className="group-head grow">{title}{list.length ? ` · ${list.length}` : ''}</h3>
          {folds.length > 0 && (
            <button type="button" className="mini" title={allOpen ? 'Close every group' : 'Open every group'}
              onClick={() => kits.setFoldsOpen(folder, folds.map((f) => f.fold), !allOpen)}>{allOpen ? 'Close all' : 'Open all'}</button>
          )}
        </div>
        {folds.length ? <SkillFolds folds={folds} headClass="fold-head" onFold={(f) => kits.toggleFold(folder, f)} row={row} /> : list.map(row)}
        {scope === 'project' && !list.length && <p className="quiet">No skills in this folder yet. New skill makes one{ideas.length ? ', or add an idea above' : ''}.</p>}
      </section>
    );
  };
  const found = q ? skillSearch(usable, q) : [];
  const used = many ? mostUsedSkills(usable, recent, use) : [];
  return (
    <div className="skills-tab">
      {many && (
        <div className="skills-find">
          <input type="search" value={query} aria-label={`Search ${usable.length} skills`} placeholder={`Search ${usable.length} skills`} onChange={(e) => setQuery(e.target.value)} />
          {query && <button type="button" className="mini" aria-label="Clear the search" title="Clear the search" onClick={() => setQuery('')}>✕</button>}
          {hasPacks(kit.skills) && <GroupBySwitch by={kits.groupBy(kit.skills)} onBy={(by) => kits.setGroupBy(by)} />}
        </div>
      )}
      {q ? (
        <section aria-label="Search results">
          {found.length
            ? <><p className="quiet" role="status">{found.length} of {usable.length} skills</p>{found.map(row)}</>
            : <p className="quiet" role="status">No skill matches “{q}”</p>}
        </section>
      ) : (
        <>
          <SkillIdeas board={board} folder={folder} view={view} ideas={ideas} />
          {used.length > 0 && <section aria-label="Most used"><h3 className="group-head">Most used</h3>{used.map(row)}</section>}
          {section('project', 'In this folder')}
          {usable.some((s) => s.scope === 'user') && section('user', 'Yours, in every folder')}
        </>
      )}
      <div className="actions">
        <button type="button" className="mini" onClick={(e) => sendKitAction({ kind: 'new', project: folder, anchor: e.currentTarget.getBoundingClientRect() })}>New skill</button>
        <button type="button" className="mini" onClick={() => sendKitAction({ kind: 'library', project: folder })}>Skills &amp; rules…</button>
      </div>
      <p className="quiet hint">The play button starts the skill at once as a new task; {alt}-click it to add input first. Click a name to read or edit the skill.</p>
    </div>
  );
}

/** The Skills tab's count, with a dot when the analysis has ideas. */
export function SkillsTabBadge({ folder }: { folder: string }) {
  const kits = kitStore();
  const analyses = analysisStore();
  useStore(kits);
  useStore(analyses);
  const kit = kits.kitOf(folder);
  const ideas = newIdeas(analyses.analysisOf(folder), kit).length;
  return (
    <>
      {' '}{usableSkills(kit).length}
      {ideas > 0 && <span className="idea-dot" title={`${ideas} skill ${ideas === 1 ? 'idea' : 'ideas'} from the analysis`} aria-label={`${ideas} skill ${ideas === 1 ? 'idea' : 'ideas'}`} />}
    </>
  );
}
