// KitBrowser: the modal window in which the user reads, edits, creates and runs a folder's
// skills and rules, and adds the skill ideas of the project analysis. The editor never saves
// over a change made on disk without the user choosing to (see useKitEditor).
import { useCallback, useEffect, useRef, useState } from 'react';
import type { KitSkill } from '../../client/types';
import { fileManagerName, shortPath } from '../../rules/display';
import { type Move, type NewKind, isDirty, kitSlug } from '../../rules/kitBrowser';
import { newIdeas, skillAgents, skillKind, skillGroups, usableSkills } from '../../rules/skills';
import type { BoardStore } from '../../store/boardStore';
import { analysisStore, kitStore } from '../../store/kitPage';
import { useStore } from '../../store/useStore';
import { editorsStore } from '../../store/editors';
import { pageOs } from '../cardMenuDeeds';
import { overlaysStore } from '../guides';
import { KitBody } from './KitBody';
import { KitList, visibleSkills } from './KitList';
import { useKitEditor } from './useKitEditor';

export interface KitBrowserProps {
  board: BoardStore;
  project: string;
  name: string;
  initial: string | null;
  onClose: () => void;
  onRun: (skill: KitSkill, anchor: DOMRect) => void;
}

export function KitBrowser({ board, project, name, initial, onClose, onRun }: KitBrowserProps) {
  const kits = kitStore();
  const analyses = analysisStore();
  const overlays = overlaysStore();
  useStore(kits);
  useStore(analyses);
  useEffect(() => kits.watch(project), [kits, project]);
  const kit = kits.kitOf(project);
  const view = analyses.analysisOf(project);
  const ideas = newIdeas(view, kit);
  const [search, setSearch] = useState('');
  const [selected, setSelected] = useState<string | null>(initial);
  const [form, setForm] = useState<NewKind | null>(null);
  const [busy, setBusy] = useState(false);
  const searchEl = useRef<HTMLInputElement>(null);
  const alert = useCallback((text: string) => board.notify({ icon: 'alert', text }), [board]);
  // A skill picked by hand (not the automatic first one) shows inside its fold, opened.
  const picked = useRef<string | null>(initial);
  const pick = useCallback((key: string) => {
    picked.current = key;
    setSelected(key);
  }, []);
  const go = useCallback((move: Move) => (move.kind === 'close' ? onClose() : pick(move.key)), [onClose, pick]);
  const editor = useKitEditor(kits, project, selected, alert, go);

  // With nothing selected the first skill is, else the first rule, else the first idea.
  const first = visibleSkills(kit, '')[0]?.path ?? kit.rules[0]?.path ?? (ideas[0] ? `idea:${ideas[0].name}` : null);
  useEffect(() => {
    if (selected === null && first) setSelected(first);
    if (selected?.startsWith('idea:') && view && !ideas.some((i) => `idea:${i.name}` === selected)) setSelected(null);
  }, [selected, first, view, ideas]);
  useEffect(() => searchEl.current?.focus(), []);
  useEffect(() => {
    const skill = usableSkills(kit).find((s) => s.path === picked.current);
    if (!skill) return;
    picked.current = null;
    const scoped = usableSkills(kit).filter((s) => s.scope === skill.scope);
    const fold = skillGroups(scoped, skill.scope, kits.groupBy(kit.skills), kits.folds(project)).find((f) => f.skills.includes(skill));
    if (fold && !fold.open) kits.setFoldsOpen(project, [fold.fold], true);
  });

  const move = (m: Move) => editor.send({ kind: 'ask', move: m });
  const created = (path: string, notice?: string) => {
    setForm(null);
    setSearch('');
    // A file made from the form opens with the note "Created"; an added idea says so in a notice.
    if (notice) board.notify({ icon: 'spark', text: notice });
    else editor.noteOnOpen(path, 'Created');
    pick(path);
  };
  const create = async (kind: NewKind, raw: string) => {
    if (!raw.trim() || busy) return;
    setBusy(true);
    const path = kind === 'skill' ? await kits.makeSkill(project, kitSlug(raw), null, alert) : await kits.makeRule(project, raw.trim(), alert);
    if (path !== undefined) created(path);
    setBusy(false);
  };
  const idea = ideas.find((i) => `idea:${i.name}` === selected) ?? null;
  const addIdea = async () => {
    if (!idea || busy) return;
    setBusy(true);
    const path = await kits.makeSkill(project, idea.name, idea.text, alert);
    if (path !== undefined) created(path, `Added **/${idea.name}** to the skills of this folder`);
    setBusy(false);
  };
  const dropIdea = () => idea && analyses.dropIdea(project, idea.name, alert);

  // Keys go to the browser before anything else on the page.
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      // A skill popover, the welcome slides or the tour over the browser take their own keys.
      if (document.querySelector('.skill-pop')) return;
      const guides = overlays.get();
      if (guides.onboarding || guides.tour) return;
      if ((e.metaKey || e.ctrlKey) && e.key.toLowerCase() === 's') {
        e.preventDefault();
        e.stopPropagation();
        void editor.save();
        return;
      }
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      if (form) setForm(null);
      else if (editor.current().pending) editor.send({ kind: 'cancelMove' });
      else move({ kind: 'close' });
    };
    window.addEventListener('keydown', key, true);
    return () => window.removeEventListener('keydown', key, true);
  });

  const skill = usableSkills(kit).find((s) => s.path === selected) ?? null;
  const rule = kit.rules.find((r) => r.path === selected) ?? null;
  const file = editor.state.file;
  const title = skill || idea ? `/${(skill ?? idea)!.name}` : rule ? rule.name : 'Skills & rules';
  const line = skill ? `${skillKind(skill)} · ${skillAgents(skill)}`
    : rule ? (rule.scope === 'project' ? 'Rule in this folder' : 'Your rule, read in every folder')
    : idea ? `An idea from the project analysis. Add writes .claude/skills/${idea.name}/SKILL.md`
    : 'Pick a skill or rule on the left, or make a new one';
  const path = skill?.path ?? rule?.path ?? null;
  return (
    <div className="kit-layer">
      <div className="scrim" onPointerDown={() => move({ kind: 'close' })} />
      <div className="kit-browser glass" role="dialog" aria-modal="true" aria-label="Skills and rules">
        <aside className="kit-side">
          <h2 className="panel-title">Skills &amp; rules</h2>
          <div className="quiet" title={project}>{name}</div>
          <input ref={searchEl} type="search" value={search} placeholder="Search by name or what it does" aria-label="Search skills and rules"
            onChange={(e) => setSearch(e.target.value)} />
          <KitList kit={kit} ideas={ideas} search={search} selected={selected} by={kits.groupBy(kit.skills)} folds={kits.folds(project)}
            onFold={(fold) => kits.toggleFold(project, fold)} onSelect={(key) => move({ kind: 'select', key })} onNew={setForm} />
        </aside>
        <section className="kit-main">
          <header className="kit-top">
            <div className="grow">
              <h2 className="kit-title mono">{title}</h2>
              <div className="quiet">{line}{path && <> · <span title={path}>{shortPath(path)}</span></>}</div>
            </div>
            {skill && <button type="button" className="mini cta" onClick={(e) => onRun(skill, e.currentTarget.getBoundingClientRect())}>Run…</button>}
            {path && <button type="button" className="mini" onClick={() => void kits.openInEditor(project, path, alert)}>{editorName()}</button>}
            {path && <button type="button" className="mini" onClick={() => void kits.reveal(project, path, alert)}>{fileManagerName(pageOs())}</button>}
            {idea && <button type="button" className="mini cta" disabled={busy} onClick={() => void addIdea()}>Add to this folder</button>}
            {idea && <button type="button" className="mini" onClick={() => void dropIdea()}>Dismiss</button>}
            <button type="button" className="mini" aria-label="Close skills and rules" title="Close (Esc)" onClick={() => move({ kind: 'close' })}>✕</button>
          </header>
          <KitBody editor={editor} form={form} busy={busy} idea={idea} file={file} dirty={isDirty(editor.state)} picked={!!(skill || rule || idea || selected)}
            onForm={setForm} onCreate={(kind, raw) => void create(kind, raw)} />
        </section>
      </div>
    </div>
  );
}

function editorName(): string {
  return editorsStore().get().list?.current?.name || 'Editor';
}
