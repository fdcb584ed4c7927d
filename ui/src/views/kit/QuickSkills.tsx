// QuickSkills: the most used skills of the composer's folder in a row above its box: a run
// button each (Alt-click asks for input first) and a "…" button that opens the run popover.
import { useEffect } from 'react';
import { agentName } from '../../rules/display';
import { topSkills } from '../../rules/skills';
import { kitStore, sendKitAction } from '../../store/kitPage';
import { useStore } from '../../store/useStore';

export function QuickSkills({ folder, onShown }: { folder: string; onShown?: (shown: boolean) => void }) {
  const kits = kitStore();
  useStore(kits);
  // The row follows the folder's kit, so a skill made outside the app shows here too.
  useEffect(() => kits.watch(folder), [kits, folder]);
  const top = topSkills(kits.kitOf(folder), kits.recent(folder), kits.use(folder));
  const shown = top.length > 0;
  useEffect(() => {
    onShown?.(shown);
    return () => onShown?.(false);
  }, [shown, onShown]);
  if (!shown) return null;
  // While one skill starts, none of them can be pressed.
  const busy = kits.starting();
  return (
    <div className="quick-skills" role="toolbar" aria-label="Most used skills">
      {top.map((s) => (
        <span key={`${s.agent}:${s.name}`} className="quick-skill">
          <button type="button" className="mini mono" disabled={busy} title={`Run /${s.name} now with ${agentName(s.agent)}${s.desc ? `: ${s.desc}` : ''}`}
            onClick={(e) => {
              if (e.altKey) return sendKitAction({ kind: 'run', project: folder, skill: s, anchor: e.currentTarget.getBoundingClientRect(), above: true });
              sendKitAction({ kind: 'run', project: folder, skill: s });
            }}>/{s.name}</button>
          <button type="button" className="mini" aria-label={`Run /${s.name} with input…`} title={`Run /${s.name} with input…`} disabled={busy}
            onClick={(e) => sendKitAction({ kind: 'run', project: folder, skill: s, anchor: e.currentTarget.getBoundingClientRect(), above: true })}>…</button>
        </span>
      ))}
    </div>
  );
}
