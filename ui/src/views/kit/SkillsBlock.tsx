// SkillsBlock: the skills and rules on a selected project card: the most used skills with a
// run button each (named by what it shows, so a spoken name matches the visible one), a way to
// the rest, "New skill", and the rule files as chips.
import { useEffect } from 'react';
import { agentName } from '../../rules/display';
import { SKILLS_BLOCK, ruleChips, skillsBlockHeight } from '../../rules/skillsBlock';
import { topSkills, usableSkills } from '../../rules/skills';
import type { BoardStore } from '../../store/boardStore';
import { kitStore, sendKitAction } from '../../store/kitPage';
import { useStore } from '../../store/useStore';
import { currentEditorIn } from '../cardMenuDeeds';

export function SkillsBlock({ board, project, rulesOpen, onRules }: { board: BoardStore; project: string; rulesOpen: boolean; onRules: (open: boolean) => void }) {
  const kits = kitStore();
  useStore(kits);
  // The block follows the folder's kit, so a skill made outside the app shows here too.
  useEffect(() => kits.watch(project), [kits, project]);
  const kit = kits.kitOf(project);
  const usable = usableSkills(kit);
  const used = Object.keys(kits.use(project)).length > 0;
  const shown = topSkills(kit, kits.recent(project), kits.use(project));
  const chips = ruleChips(kit.rules.map((r) => r.name), SKILLS_BLOCK.width, rulesOpen ? Number.POSITIVE_INFINITY : SKILLS_BLOCK.closedRows);
  const rect = (el: HTMLElement) => el.getBoundingClientRect();
  const open = (path: string) => void kits.openInEditor(project, path, (text) => board.notify({ icon: 'alert', text }));
  return (
    <div className="skills-block">
      <div className="block-head">Skills <span className="quiet">{used ? 'most used first' : 'click to run'}</span></div>
      {usable.length > shown.length && (
        <button type="button" className="mini find" onClick={(e) => sendKitAction({ kind: 'find', project, anchor: rect(e.currentTarget) })}>Find among {usable.length} skills</button>
      )}
      {shown.map((s) => (
        <button key={`${s.agent}:${s.name}`} type="button" className="skill-run" title={`Run the ${s.name} skill`}
          onClick={(e) => sendKitAction({ kind: 'run', project, skill: s, anchor: rect(e.currentTarget) })}>
          <span aria-hidden="true">▶</span> <span className="mono">/{s.name}</span> <span className="quiet">{agentName(s.agent)}</span>
        </button>
      ))}
      {shown.length === 0 && <div className="quiet none">No skills in this folder yet</div>}
      <button type="button" className="link" onClick={(e) => sendKitAction({ kind: 'new', project, anchor: rect(e.currentTarget) })}>New skill</button>
      {kit.rules.length > 0 && (
        <div className="rules">
          <div className="block-head">Rules
            {(chips.left > 0 || rulesOpen) && <button type="button" className="link" onClick={() => onRules(!rulesOpen)}>{rulesOpen ? 'Show less' : `Show all ${kit.rules.length}`}</button>}
          </div>
          <div className="chips">
            {chips.shown.map((name) => {
              const rule = kit.rules.find((r) => r.name === name)!;
              return (
                <button key={rule.path} type="button" className={`chip${rule.scope === 'user' ? ' user' : ''}`} title={`Open ${rule.path} ${currentEditorIn()}`}
                  onClick={() => open(rule.path)}>{name}</button>
              );
            })}
            {chips.left > 0 && <button type="button" className="chip more" onClick={() => onRules(true)}>+{chips.left}</button>}
          </div>
        </div>
      )}
    </div>
  );
}

/** The block's height for the canvas layout. */
export function skillsBlockExtra(project: string, rulesOpen: boolean): number {
  const kits = kitStore();
  const kit = kits.kitOf(project);
  const shown = topSkills(kit, kits.recent(project), kits.use(project)).length;
  return skillsBlockHeight(usableSkills(kit).length, shown, kit.rules.map((r) => r.name), rulesOpen);
}
