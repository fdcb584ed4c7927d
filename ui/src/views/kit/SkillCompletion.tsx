// SkillCompletion: the composer's "/" list. While the text is a slash and a word, the folder's
// skills show in search order; Up and Down move, Tab or Enter picks, Escape hides the list until
// the text changes. A submitted "/name input" that names a skill of the folder runs it.
import { type KeyboardEvent, useEffect, useState } from 'react';
import type { KitSkill } from '../../client/types';
import { skillCall, skillQuery } from '../../rules/composer';
import { skillAgents, skillLine, skillSearch } from '../../rules/skills';
import { kitStore } from '../../store/kitPage';
import { useStore } from '../../store/useStore';

type Agent = 'claude' | 'codex';

export interface SkillRun {
  skill: KitSkill;
  agent: Agent;
  text: string;
}

/** The skill a "/name input" text asks for in this kit, with the agent and the prompt it runs with. */
export function takeSkill(skills: readonly KitSkill[], text: string, current: Agent): SkillRun | null {
  const call = skillCall(text);
  if (!call) return null;
  const named = skills.filter((s) => s.name === call.name);
  const skill = named.find((s) => s.agent === current) ?? named[0];
  if (!skill) return null;
  const agent: Agent = skill.also ? current : skill.agent === 'codex' ? 'codex' : 'claude';
  return { skill, agent, text: skillLine({ name: skill.name, agent }, call.input) };
}

export function useSkillCompletion(folder: string, folderName: string, text: string, agent: Agent, pick: (text: string, agent: Agent) => void) {
  const kits = kitStore();
  useStore(kits);
  const kit = kits.kitOf(folder);
  const [at, setAt] = useState(0);
  const [dismissed, setDismissed] = useState<string | null>(null);
  const query = skillQuery(text);
  const list = query !== null && dismissed !== text ? skillSearch(kit.skills, query) : [];
  useEffect(() => setAt(0), [query]);
  const choose = (s: KitSkill) => pick(`/${s.name} `, s.also ? agent : s.agent === 'codex' ? 'codex' : 'claude');

  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>): boolean => {
    if (!list.length) return false;
    const n = list.length;
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') setAt((i) => (e.key === 'ArrowDown' ? (i + 1) % n : (i - 1 + n) % n));
    else if (e.key === 'Tab' || (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing)) choose(list[Math.min(at, n - 1)]);
    else if (e.key === 'Escape') setDismissed(text);
    else return false;
    e.preventDefault();
    e.stopPropagation();
    return true;
  };

  const view = list.length > 0 && (
    <div className="menu skill-list" role="listbox" aria-label={`Skills in ${folderName}`}>
      <div className="menu-head">Skills in {folderName}</div>
      {list.map((s, i) => (
        <button key={`${s.agent}:${s.name}:${s.path}`} type="button" role="option" aria-selected={i === at} tabIndex={-1}
          className={`menu-row${i === at ? ' on' : ''}`} onMouseDown={(e) => e.preventDefault()} onClick={() => choose(s)}>
          <span className="mono">/{s.name}</span> <span className="quiet grow">{s.desc}</span> <span className="quiet">{skillAgents(s)}</span>
        </button>
      ))}
    </div>
  );
  return { view, showing: list.length > 0, onKey, take: (t: string, a: Agent) => takeSkill(kit.skills, t, a), record: (s: KitSkill) => kits.recordRun(folder, s) };
}
