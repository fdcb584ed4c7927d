// SkillPopovers: the small windows beside a skill button: run a skill with some input and an
// agent, or make a new skill from the template.
import { type ReactNode, useCallback, useState } from 'react';
import type { KitSkill } from '../../client/types';
import { agentName } from '../../rules/display';
import { kitSlug } from '../../rules/kitBrowser';
import { popoverPlace, skillKind } from '../../rules/skills';
import type { BoardStore } from '../../store/boardStore';
import { kitStore } from '../../store/kitPage';
import { currentEditorIn } from '../cardMenuDeeds';
import { useDismiss } from '../useDismiss';

function Popover({ anchor, above, label, onClose, children }: { anchor: DOMRect; above: boolean; label: string; onClose: () => void; children: ReactNode }) {
  const box = useDismiss(true, onClose);
  const place = popoverPlace(anchor, 330, { w: window.innerWidth, h: window.innerHeight }, above);
  return (
    <div ref={box} className="skill-pop glass" role="dialog" aria-label={label} style={{ position: 'fixed', width: 330, ...place }}
      onKeyDown={(e) => { if (e.key === 'Escape') { e.stopPropagation(); onClose(); } }}>
      {children}
    </div>
  );
}

export function SkillRunPopover({ skill, anchor, above, onClose, onRun }: {
  skill: KitSkill; anchor: DOMRect; above: boolean; onClose: () => void; onRun: (agent: 'claude' | 'codex', input: string) => Promise<void>;
}) {
  const [input, setInput] = useState('');
  const [agent, setAgent] = useState<'claude' | 'codex'>(skill.agent === 'codex' ? 'codex' : 'claude');
  const [busy, setBusy] = useState(false);
  const run = async () => {
    if (busy) return;
    setBusy(true);
    await onRun(agent, input).finally(() => setBusy(false));
  };
  return (
    <Popover anchor={anchor} above={above} label={`Run /${skill.name}`} onClose={onClose}>
      <div className="mono pop-title">/{skill.name}</div>
      <div className="quiet">{skillKind(skill)}</div>
      {skill.desc && <p>{skill.desc}</p>}
      <label className="field">Input (optional)
        <input autoFocus value={input} placeholder={skill.hint || 'Nothing needed'} onChange={(e) => setInput(e.target.value)}
          onKeyDown={(e) => { if (e.key === 'Enter') { e.preventDefault(); void run(); } }} />
      </label>
      {skill.also ? (
        <div role="radiogroup" aria-label="Run with">Run with{' '}
          {(['claude', 'codex'] as const).map((a) => (
            <button key={a} type="button" role="radio" aria-checked={agent === a} className={`mini${agent === a ? ' on' : ''}`} title={`Run it with ${agentName(a)}`}
              onClick={() => setAgent(a)}>{agentName(a)}</button>
          ))}
        </div>
      ) : <div className="quiet">Runs with {agentName(skill.agent)}</div>}
      <div className="pop-actions">
        <button type="button" className="mini" onClick={onClose}>Cancel</button>
        <button type="button" className="mini cta" disabled={busy} onClick={() => void run()}>Run</button>
      </div>
    </Popover>
  );
}

export function NewSkillPopover({ board, project, anchor, onClose }: { board: BoardStore; project: string; anchor: DOMRect; onClose: () => void }) {
  const [name, setName] = useState('');
  const slug = kitSlug(name);
  const inEditor = currentEditorIn();
  const close = useCallback(onClose, [onClose]);
  const create = async () => {
    if (!slug) return;
    const kits = kitStore();
    const alert = (text: string) => board.notify({ icon: 'alert', text });
    const path = await kits.makeSkill(project, slug, null, alert);
    if (path === undefined) return;
    board.notify({ icon: 'spark', text: `Created **/${slug}**. It opens ${inEditor}` });
    close();
    await kits.openInEditor(project, path, alert);
  };
  return (
    <Popover anchor={anchor} above={false} label="New skill" onClose={close}>
      <div className="pop-title">New skill</div>
      <label className="field">Name
        <input autoFocus value={name} placeholder="release-notes" onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => { if (e.key === 'Enter') { e.preventDefault(); void create(); } }} />
      </label>
      <p className="quiet">Creates .claude/skills/{slug || 'name'}/SKILL.md from a template and opens it {inEditor}. Run it with /{slug || 'name'}.</p>
      <div className="pop-actions">
        <button type="button" className="mini cta" disabled={!slug} onClick={() => void create()}>Create</button>
      </div>
    </Popover>
  );
}
