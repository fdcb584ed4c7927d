// KitList: the kit browser's left column: ideas, skills (folded in groups when there are many),
// rules, and the buttons that make new ones. Up and Down move between its rows.
import type { KeyboardEvent } from 'react';
import type { Idea, KitList as Kit, KitRule, KitSkill } from '../../client/types';
import { type GroupBy, skillGroups, skillSearch, usableSkills } from '../../rules/skills';
import { SkillFolds } from './SkillFolds';

export interface KitListProps {
  kit: Kit;
  ideas: Idea[];
  search: string;
  selected: string | null;
  by: GroupBy;
  folds: Readonly<Record<string, boolean>>;
  onFold: (fold: string) => void;
  onSelect: (key: string) => void;
  onNew: (kind: 'skill' | 'rule') => void;
}

/** Up and Down move the focus between the rows of the list, wrapping at the ends. */
export function moveInList(e: KeyboardEvent<HTMLElement>) {
  if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
  const rows = [...e.currentTarget.querySelectorAll<HTMLButtonElement>('.kit-row')];
  if (!rows.length) return;
  e.preventDefault();
  const at = rows.indexOf(document.activeElement as HTMLButtonElement);
  const next = e.key === 'ArrowDown' ? (at + 1) % rows.length : (at - 1 + rows.length) % rows.length;
  rows[at < 0 ? 0 : next].focus();
}

export function visibleSkills(kit: Kit, search: string): KitSkill[] {
  return skillSearch(usableSkills(kit), search);
}

export function KitList(p: KitListProps) {
  const q = p.search.trim().toLowerCase();
  const skills = visibleSkills(p.kit, p.search);
  const ideas = p.ideas.filter((i) => !q || i.name.toLowerCase().includes(q) || i.desc.toLowerCase().includes(q));
  const rules = p.kit.rules.filter((r) => !q || r.name.toLowerCase().includes(q) || r.path.toLowerCase().includes(q));
  const row = (key: string, label: string, title: string, tag?: string) => (
    <button key={key} type="button" className="kit-row" aria-current={p.selected === key ? 'true' : undefined} title={title} onClick={() => p.onSelect(key)}>
      <span className="mono">{label}</span>{tag && <span className="tag">{tag}</span>}
    </button>
  );
  const skillRow = (s: KitSkill) => row(s.path, `/${s.name}`, s.desc || s.path, s.agent === 'codex' ? 'Codex' : undefined);
  const skillSection = (scope: 'project' | 'user', title: string) => {
    const list = skills.filter((s) => s.scope === scope);
    if (!list.length) return null;
    const folds = q ? [] : skillGroups(list, scope, p.by, p.folds);
    return (
      <section key={`skills/${scope}`}>
        <h3 className="kit-head">{title} · {list.length}</h3>
        {folds.length === 0 && list.map(skillRow)}
        <SkillFolds folds={folds} headClass="kit-row kit-fold" onFold={p.onFold} row={skillRow} />
      </section>
    );
  };
  // The skill and rule sections of one scope sit side by side in the list, so their keys name
  // the kind as well as the scope: two siblings with one key make React keep stale copies.
  const ruleSection = (scope: KitRule['scope'], title: string) => {
    const list = rules.filter((r) => r.scope === scope);
    if (!list.length) return null;
    return (
      <section key={`rules/${scope}`}>
        <h3 className="kit-head">{title} · {list.length}</h3>
        {list.map((r) => row(r.path, r.name, r.path))}
      </section>
    );
  };
  return (
    <nav className="kit-list" aria-label="Skills and rules of this folder" onKeyDown={moveInList}>
      {ideas.length > 0 && (
        <section>
          <h3 className="kit-head">Ideas for this project · {ideas.length}</h3>
          {ideas.map((i) => row(`idea:${i.name}`, `/${i.name}`, i.desc || i.name, 'Idea'))}
        </section>
      )}
      {skillSection('project', 'Skills in this folder')}
      {skillSection('user', 'Your skills, in every folder')}
      {skills.length === 0 && <p className="quiet">{q ? 'No skill matches' : 'No skills yet. New skill makes one.'}</p>}
      {ruleSection('project', 'Rules in this folder')}
      {ruleSection('user', 'Your rules, in every folder')}
      {rules.length === 0 && <p className="quiet">{q ? 'No rule matches' : 'No rules yet. New rule makes one.'}</p>}
      <div className="kit-new">
        <button type="button" className="mini" onClick={() => p.onNew('skill')}>New skill</button>
        <button type="button" className="mini" onClick={() => p.onNew('rule')}>New rule</button>
      </div>
    </nav>
  );
}
