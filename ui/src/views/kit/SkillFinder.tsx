// SkillFinder: a popover beside the project card's "Find among" button that finds a skill by
// name or description; Up and Down move (wrapping), Enter or a click opens its run popover.
import { type KeyboardEvent, useState } from 'react';
import type { KitSkill } from '../../client/types';
import { keyLabel } from '../../rules/display';
import { finderSections, popoverPlace, skillAgents, usableSkills } from '../../rules/skills';
import { kitStore } from '../../store/kitPage';
import { useStore } from '../../store/useStore';
import { pageOs } from '../cardMenuDeeds';
import { useDismiss } from '../useDismiss';

export function SkillFinder({ project, anchor, onClose, onPick }: { project: string; anchor: DOMRect; onClose: () => void; onPick: (skill: KitSkill, anchor: DOMRect) => void }) {
  const kits = kitStore();
  useStore(kits);
  const box = useDismiss(true, onClose);
  const [query, setQuery] = useState('');
  const [at, setAt] = useState(0);
  const all = usableSkills(kits.kitOf(project));
  const list = finderSections(all, query, kits.groupBy(kits.kitOf(project).skills));
  const flat = list.flatMap((s) => s.skills);
  const place = popoverPlace(anchor, 400, { w: window.innerWidth, h: window.innerHeight }, false);
  const pick = (s: KitSkill) => onPick(s, box.current?.getBoundingClientRect() ?? anchor);
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    const n = flat.length;
    if (!n) return;
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      setAt((i) => (e.key === 'ArrowDown' ? (i + 1) % n : (i - 1 + n) % n));
    }
    if (e.key === 'Enter') {
      e.preventDefault();
      pick(flat[Math.min(at, n - 1)]);
    }
  };
  let index = -1;
  return (
    <div ref={box} className="skill-pop skill-finder glass" role="dialog" aria-label="Find a skill" style={{ position: 'fixed', width: 400, ...place }}
      onKeyDown={(e) => { if (e.key === 'Escape') { e.stopPropagation(); onClose(); } }}>
      <input autoFocus value={query} placeholder="Find a skill by name or what it does" aria-label="Find a skill by name or what it does"
        onChange={(e) => { setQuery(e.target.value); setAt(0); }} onKeyDown={onKey} />
      <div className="finder-list" role="listbox" aria-label="Skills">
        {list.map((sec) => (
          <div key={sec.title || 'matches'} role="group" aria-label={sec.title || 'Matches'}>
            {sec.title && <div className="menu-head">{sec.title} · {sec.skills.length}</div>}
            {sec.skills.map((s) => {
              index++;
              const i = index;
              return (
                <button key={`${s.agent}:${s.name}:${s.path}`} type="button" role="option" aria-selected={i === at} tabIndex={-1}
                  className={`menu-row${i === at ? ' on' : ''}`} onMouseEnter={() => setAt(i)} onClick={() => pick(s)}>
                  <span className="mono">/{s.name}</span> <span className="quiet grow">{s.desc}</span> <span className="quiet">{skillAgents(s)}</span>
                </button>
              );
            })}
          </div>
        ))}
        {query.trim() && !flat.length && <p className="quiet">No skill matches “{query}”</p>}
      </div>
      <div className="quiet">{query.trim() ? `${flat.length} of ${all.length} skills` : `${all.length} skills`} · ↑ ↓ to move, {keyLabel(['enter'], pageOs())} to open</div>
    </div>
  );
}
