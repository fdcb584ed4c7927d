// KitHost: the canvas's end of the kit action channel. It opens the kit browser, the skill run
// popover and the new-skill popover, and starts a skill at once (one at a time) when a run
// action comes without an anchor.
import { useEffect, useState } from 'react';
import { createPortal } from 'react-dom';
import type { KitSkill } from '../../client/types';
import { skillLine } from '../../rules/skills';
import type { BoardStore, CreateOptions } from '../../store/boardStore';
import { type KitAction, kitStore, onKitAction } from '../../store/kitPage';
import { KitBrowser } from './KitBrowser';
import { NewSkillPopover, SkillRunPopover } from './SkillPopovers';
import { SkillFinder } from './SkillFinder';

export interface KitHostProps {
  board: BoardStore;
  project: string;
  name: string;
  onCreate: (project: string, agent: 'claude' | 'codex', text: string, planFirst: boolean, extra: CreateOptions) => Promise<boolean>;
}

const NO_EXTRA: CreateOptions = { worktree: false, after: null, images: [] };

export function KitHost({ board, project, name, onCreate }: KitHostProps) {
  const [library, setLibrary] = useState<{ path: string | null } | null>(null);
  const [run, setRun] = useState<{ skill: KitSkill; anchor: DOMRect; above: boolean; folder: string } | null>(null);
  const [fresh, setFresh] = useState<DOMRect | null>(null);
  const [finder, setFinder] = useState<DOMRect | null>(null);

  // A skill runs in the folder it was offered for, which the composer may have set apart from the canvas's.
  const start = async (folder: string, skill: KitSkill, agent: 'claude' | 'codex', input: string): Promise<boolean> => {
    const ok = await onCreate(folder, agent, skillLine({ ...skill, agent }, input), false, NO_EXTRA);
    if (ok) kitStore().recordRun(folder, skill);
    return ok;
  };

  useEffect(() => onKitAction((a: KitAction) => {
    if (a.kind === 'run' && a.skill && a.anchor) setRun({ skill: a.skill, anchor: a.anchor, above: !!a.above, folder: a.project });
    const kits = kitStore();
    if (a.kind === 'run' && a.skill && !a.anchor && !kits.starting()) {
      kits.setStarting(true);
      void start(a.project, a.skill, a.skill.agent === 'codex' ? 'codex' : 'claude', '').finally(() => kits.setStarting(false));
    }
    if (a.project !== project) return;
    if (a.kind === 'library') setLibrary({ path: a.path ?? null });
    if (a.kind === 'new' && a.anchor) setFresh(a.anchor);
    if (a.kind === 'find' && a.anchor) setFinder(a.anchor);
  }));

  // A portal keeps the canvas's pointer and key handlers out of these windows.
  return createPortal(
    <>
      {library && (
        <KitBrowser board={board} project={project} name={name} initial={library.path} onClose={() => setLibrary(null)}
          onRun={(skill, anchor) => setRun({ skill, anchor, above: false, folder: project })} />
      )}
      {run && (
        <SkillRunPopover skill={run.skill} anchor={run.anchor} above={run.above} onClose={() => setRun(null)}
          onRun={async (agent, input) => {
            if (!(await start(run.folder, run.skill, agent, input))) return;
            setRun(null);
            setLibrary(null);
          }} />
      )}
      {finder && (
        <SkillFinder project={project} anchor={finder} onClose={() => setFinder(null)}
          onPick={(skill, anchor) => { setFinder(null); setRun({ skill, anchor, above: false, folder: project }); }} />
      )}
      {fresh && <NewSkillPopover board={board} project={project} anchor={fresh} onClose={() => setFresh(null)} />}
    </>,
    document.body,
  );
}
