// SkillFolds: a long skill list split into folds, a header button per group (chevron, label,
// pack, count) that opens or closes it, and the group's rows while it is open; and the switch
// between grouping by a word of the names and by pack. The kit browser's list and the Skills
// tab draw their groups with these.
import type { ReactNode } from 'react';
import type { KitSkill } from '../../client/types';
import type { GroupBy, SkillFold } from '../../rules/skills';

export function SkillFolds({ folds, headClass, onFold, row }: {
  folds: readonly SkillFold[];
  headClass: string;
  onFold: (fold: string) => void;
  row: (skill: KitSkill) => ReactNode;
}) {
  return (
    <>
      {folds.map((f) => (
        <div key={f.fold} className="skill-fold">
          <button type="button" className={headClass} aria-expanded={f.open} title={f.sub ? `${f.sub} / ${f.label}` : f.label} onClick={() => onFold(f.fold)}>
            <span aria-hidden="true">{f.open ? '▾' : '▸'}</span> {f.label}{f.sub && <span className="quiet"> {f.sub}</span>} <span className="quiet">{f.skills.length}</span>
          </button>
          {f.open && f.skills.map(row)}
        </div>
      ))}
    </>
  );
}

const CHOICES: { by: GroupBy; label: string; title: string }[] = [
  { by: 'name', label: 'Name', title: 'Group by a word the names share, like router or writing' },
  { by: 'pack', label: 'Pack', title: 'Group by the pack a skill was installed from' },
];

export function GroupBySwitch({ by, onBy }: { by: GroupBy; onBy: (by: GroupBy) => void }) {
  return (
    <span className="group-switch" role="radiogroup" aria-label="Group skills by">
      {CHOICES.map((c) => (
        <button key={c.by} type="button" role="radio" aria-checked={by === c.by} className={`mini${by === c.by ? ' on' : ''}`} title={c.title} onClick={() => onBy(c.by)}>
          {c.label}
        </button>
      ))}
    </span>
  );
}
