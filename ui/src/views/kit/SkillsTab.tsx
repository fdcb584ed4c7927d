// SkillsTab: a folder's skills in the project panel: the analysis's skill ideas, the most used
// skills, the folder's own and the user's, each with a run button.
import { useEffect, useState } from 'react';
import { errorText } from '../../bridge/bridge';
import { getClients } from '../../client/index';
import type { KitSkill } from '../../client/types';
import { keyLabel } from '../../rules/display';
import { skillAgents, skillSearch, topSkills, usableSkills } from '../../rules/skills';
import type { BoardStore } from '../../store/boardStore';
import { analysisStore, kitStore, sendKitAction } from '../../store/kitPage';
import { useStore } from '../../store/useStore';
import { pageOs } from '../cardMenuDeeds';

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
  const view = analyses.analysisOf(folder);
  const own = new Set(usable.filter((s) => s.scope === 'project').map((s) => s.name));
  const ideas = (view?.saved?.ideas ?? []).filter((i) => !own.has(i.name));
  const alt = keyLabel(['alt'], pageOs());
  const fail = (e: unknown) => board.notify({ icon: 'alert', text: errorText(e) });
  const addIdea = (name: string, text: string) => getClients().core.newSkill(folder, name, text).then(() => {
    void kits.reload(folder, true);
    board.notify({ icon: 'spark', text: `Added **/${name}** to the skills of this folder` });
  }, fail);
  const row = (s: KitSkill) => (
    <div key={`${s.agent}:${s.name}:${s.path}`} className="skill-row">
      <button type="button" className="mini" aria-label={`Run the ${s.name} skill`} title={`Run /${s.name} now with ${skillAgents(s).split(' · ')[0]}. ${alt}-click to add input`}
        onClick={(e) => sendKitAction({ kind: 'run', project: folder, skill: s, anchor: e.altKey ? e.currentTarget.getBoundingClientRect() : undefined })}>▶</button>
      <button type="button" className="link grow" title={s.desc ? `${s.desc} · Click to read or edit it` : 'Click to read or edit it'}
        onClick={() => sendKitAction({ kind: 'library', project: folder, path: s.path })}>
        <span className="mono">/{s.name}</span> <span className="quiet">{s.desc}</span>
      </button>
      <span className="quiet">{skillAgents(s)}</span>
    </div>
  );
  const ranked = topSkills({ skills: usable, rules: [] }, kits.recent(folder), kits.use(folder));
  const mine = usable.filter((s) => s.scope === 'project');
  const yours = usable.filter((s) => s.scope === 'user');
  return (
    <div className="skills-tab">
      {usable.length > 12 && <input type="search" value={query} aria-label={`Search ${usable.length} skills`} placeholder={`Search ${usable.length} skills`} onChange={(e) => setQuery(e.target.value)} />}
      {query.trim() ? (
        <section>{skillSearch(usable, query).map(row)}</section>
      ) : (
        <>
          <h3 className="group-head">Ideas for this project{ideas.length ? ` · ${ideas.length}` : ''}</h3>
          {ideas.map((i) => (
            <div key={i.name} className="skill-row">
              <span className="mono">/{i.name}</span> <span className="quiet grow">{i.desc}</span>
              <button type="button" className="mini" title={`Create .claude/skills/${i.name}/SKILL.md`} onClick={() => void addIdea(i.name, i.text)}>Add</button>
              <button type="button" className="mini" aria-label={`Dismiss ${i.name}`} onClick={() => void getClients().core.dropIdea(folder, i.name).catch(fail)}>✕</button>
            </div>
          ))}
          {!ideas.length && view?.running && <p className="quiet">Claude is reading the project. Skill ideas for it show here</p>}
          {!ideas.length && view && !view.running && !view.saved && (
            <p className="quiet">Claude can read this project and suggest skills for it, like starting it or running its checks.{' '}
              <button type="button" className="mini" onClick={() => void analyses.startAnalysis(folder)}>Analyse the project</button></p>
          )}
          {usable.length > 12 && <><h3 className="group-head">Most used</h3>{ranked.filter((s) => kits.use(folder)[`${s.agent}:${s.name}`]).map(row)}</>}
          <h3 className="group-head">In this folder{mine.length ? ` · ${mine.length}` : ''}</h3>
          {mine.map(row)}
          {!mine.length && <p className="quiet">No skills in this folder yet. New skill makes one{ideas.length ? ', or add an idea above' : ''}.</p>}
          {yours.length > 0 && <><h3 className="group-head">Yours, in every folder · {yours.length}</h3>{yours.map(row)}</>}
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
  useStore(kitStore());
  useStore(analysisStore());
  const kit = kitStore().kitOf(folder);
  const own = new Set(kit.skills.filter((s) => s.scope === 'project').map((s) => s.name));
  const ideas = (analysisStore().analysisOf(folder)?.saved?.ideas ?? []).filter((i) => !own.has(i.name)).length;
  return (
    <>
      {' '}{usableSkills(kit).length}
      {ideas > 0 && <span className="idea-dot" title={`${ideas} skill ${ideas === 1 ? 'idea' : 'ideas'} from the analysis`} aria-label={`${ideas} skill ${ideas === 1 ? 'idea' : 'ideas'}`} />}
    </>
  );
}
