// Composer: the box at the bottom of the canvas that starts a task: folder, agent, plan first,
// own branch, a task to wait for, images, and the text. It hands everything to `onCreate`,
// keeps the text when the start fails, and clears it when a task was made.
import { type RefObject, useEffect, useRef, useState } from 'react';
import { appDriven } from '../rules/cardState';
import { type ComposerImage, addImages, afterLabel, composerPlaceholder, ownBranchTooltip, sendLabel, sendTooltip, submitStep } from '../rules/composer';
import { baseName, osFromUserAgent } from '../rules/display';
import { cutText } from '../rules/text';
import type { BoardStore, CreateOptions } from '../store/boardStore';
import { pickFolder } from '../store/pageStore';
import { useBoard } from '../store/useBoard';
import { offeredAgents } from '../store/agentsStore';
import { useAgents } from '../store/useAgents';
import { readImages } from '../store/composerImages';
import { useSkillCompletion } from './kit/SkillCompletion';
import { QuickSkills } from './kit/QuickSkills';
import { composerTicketExtra } from '../store/trackers';
import { ComposerTicketChip, pickTicketsTitle, useComposerTicket } from './tickets/ComposerTicket';
import { takenTicketKeys } from '../rules/tickets';
import { firePageEvent } from '../store/pageEvents';
import { trackersStore } from '../store/trackers';

export interface ComposerProps {
  board: BoardStore;
  project: string;
  input: RefObject<HTMLTextAreaElement | null>;
  onCreate: (project: string, agent: 'claude' | 'codex', text: string, planFirst: boolean, extra: CreateOptions) => Promise<boolean>;
  /** Hears whether the row of most used skills shows above the box (the canvas fits around it). */
  onQuickRow?: (shown: boolean) => void;
}

type Menu = 'project' | 'after' | null;

export function Composer({ board, project, input, onCreate, onQuickRow }: ComposerProps) {
  useBoard(board);
  const os = osFromUserAgent(navigator.userAgent);
  const [folder, setFolder] = useState(project);
  const [agentPicked, setAgent] = useState<'claude' | 'codex'>('claude');
  // Codex is offered only once it is found on this computer.
  const agents = offeredAgents(useAgents());
  const agent = agents.includes(agentPicked) ? agentPicked : 'claude';
  const [text, setText] = useState('');
  const [planFirst, setPlanFirst] = useState(true);
  const [ownBranch, setOwnBranch] = useState(false);
  const [more, setMore] = useState(false);
  const [after, setAfter] = useState<string | null>(null);
  const [images, setImages] = useState<ComposerImage[]>([]);
  const [menu, setMenu] = useState<Menu>(null);
  const [over, setOver] = useState(false);
  const busy = useRef(false);
  const [sending, setSending] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const dock = useRef<HTMLDivElement>(null);
  // Toasts rise above the composer and its skills row, so they never cover its start button.
  useEffect(() => {
    const el = dock.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const root = document.documentElement;
    const ro = new ResizeObserver(() => root.style.setProperty('--composer-room', `${Math.ceil(el.getBoundingClientRect().height) + 16 + 10}px`));
    ro.observe(el);
    return () => {
      ro.disconnect();
      root.style.removeProperty('--composer-room');
    };
  }, []);
  const fileInput = useRef<HTMLInputElement>(null);

  // The canvas's project decides the folder; a new project forgets the task to wait for.
  useEffect(() => {
    setFolder(project);
    setAfter(null);
  }, [project]);
  useEffect(() => {
    if (!menu) return;
    const press = (e: PointerEvent) => box.current?.contains(e.target as Node) || setMenu(null);
    document.addEventListener('pointerdown', press);
    return () => document.removeEventListener('pointerdown', press);
  }, [menu]);
  useEffect(() => {
    const el = input.current;
    if (!el) return;
    el.style.height = '40px';
    el.style.height = `${Math.min(140, Math.max(40, el.scrollHeight))}px`;
  }, [text, input]);

  const proj = board.project(folder);
  const afterCard = after ? board.task(after) : undefined;
  const skills = useSkillCompletion(folder, proj.name || baseName(folder), text, agent, (picked, a) => {
    setText(picked);
    setAgent(a);
    setPlanFirst(false);
    input.current?.focus();
  });
  const ticket = useComposerTicket(folder, text, takenTicketKeys(trackersStore().get().view, board.get().tasks));
  const waitable = board.get().tasks.filter((c) => c.p === proj.id && !c.round && appDriven(c) && c.status !== 'done');

  const submit = async () => {
    const step = submitStep(text, busy.current);
    if (step === 'focus') return input.current?.focus();
    if (step === 'wait') return;
    busy.current = true;
    setSending(true);
    try {
      const extra: CreateOptions = { worktree: ownBranch, after, images: images.map((i) => i.path) };
      const run = skills.take(text, agent);
      if (ticket && !run) Object.assign(extra, await composerTicketExtra(ticket, (t) => board.notify({ icon: 'alert', text: t })));
      if (await onCreate(folder, run ? run.agent : agent, run ? run.text : text, run ? false : planFirst, extra)) {
        if (run) skills.record(run.skill);
        setText('');
        setAfter(null);
        setImages([]);
      }
    } finally {
      busy.current = false;
      setSending(false);
    }
  };

  const attach = async (files: FileList | File[]) => {
    const added = await readImages(board, [...files]);
    if (added.length) setImages((list) => addImages(list, added));
  };

  const pickOther = async () => {
    setMenu(null);
    const path = await pickFolder((text) => board.notify({ icon: 'alert', text }));
    if (!path) return;
    if (board.get().hidden.includes(path)) board.unhide(path);
    setFolder(board.idOf(path));
    setAfter(null);
  };

  return (
    <div className="composer-dock" ref={dock}>
    {!skills.showing && !menu && <QuickSkills folder={folder} onShown={onQuickRow} />}
    <div className={`composer glass${over ? ' drop-over' : ''}`} ref={box} data-tour="composer"
      onKeyDown={(e) => { if (e.key === 'Escape' && menu) { e.stopPropagation(); setMenu(null); } }}
      onDragOver={(e) => { if (e.dataTransfer.types.includes('Files')) { e.preventDefault(); e.dataTransfer.dropEffect = 'copy'; setOver(true); } }}
      onDragLeave={() => setOver(false)}
      onDrop={(e) => { e.preventDefault(); setOver(false); void attach(e.dataTransfer.files); }}>
      {over && <div className="drop-hint">Drop to attach</div>}
      {images.length > 0 && (
        <div className="composer-images">
          {images.map((img, i) => (
            <span key={img.path} className="thumb" title={img.name}>{cutText(img.name, 14)}
              <button type="button" className="mini" aria-label={`Remove ${img.name}`} onClick={() => setImages(images.filter((_, j) => j !== i))}>×</button></span>
          ))}
        </div>
      )}
      {skills.view}
      {!skills.showing && ticket && <ComposerTicketChip ticket={ticket} />}
      <textarea ref={input} rows={1} value={text} aria-label="Task description" className="composer-text selectable"
        placeholder={composerPlaceholder(agent, proj.name || baseName(folder), afterCard ? afterCard.title : null, os)}
        onChange={(e) => setText(e.target.value)}
        onPaste={(e) => { const files = [...e.clipboardData.files].filter((f) => f.type.startsWith('image/')); if (files.length) { e.preventDefault(); void attach(files); } }}
        onKeyDown={(e) => { if (skills.onKey(e)) return; if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) { e.preventDefault(); void submit(); } }} />
      <div className="composer-bar">
        <button type="button" className="tool folder" title={proj.id} aria-expanded={menu === 'project'} onClick={() => setMenu(menu === 'project' ? null : 'project')}>
          <span className="hue" style={{ background: proj.hue }} /> {proj.name} ▾
        </button>
        <span className="agent-switch" role="radiogroup" aria-label="Agent">
          {agents.map((a) => (
            <button key={a} type="button" role="radio" aria-checked={agent === a} className="tool" onClick={() => setAgent(a)}>{a === 'claude' ? 'Claude' : 'Codex'}</button>
          ))}
        </span>
        <button type="button" className="tool switch" role="switch" aria-checked={planFirst} onClick={() => setPlanFirst(!planFirst)}
          title="The agent writes a plan and waits for your approval before it changes files">Plan first</button>
        {(more || ownBranch) && (
          <button type="button" className="tool switch" role="switch" aria-checked={ownBranch} onClick={() => setOwnBranch(!ownBranch)} title={ownBranchTooltip(ownBranch)}>Own branch</button>
        )}
        {(more || after || menu === 'after') && (
          <button type="button" className="tool" aria-expanded={menu === 'after'} title={afterCard ? `Starts after ${afterCard.title}` : 'Start after another task'}
            onClick={() => setMenu(menu === 'after' ? null : 'after')}>{afterLabel(afterCard ? afterCard.title : null)}</button>
        )}
        {more && (
          <button type="button" className="tool" aria-label="Pick tickets" title={pickTicketsTitle(folder)}
            onClick={() => firePageEvent('pick-tickets', { folder })}>Tickets</button>
        )}
        {more && (
          <button type="button" className="tool" aria-label="Attach images" title={`Attach images, or paste them with ${os === 'mac' ? '⌘V' : 'Ctrl+V'}`}
            onClick={() => fileInput.current?.click()}>Images</button>
        )}
        <input ref={fileInput} type="file" accept="image/png,image/jpeg,image/gif,image/webp" multiple hidden aria-hidden="true"
          onChange={(e) => { if (e.target.files) void attach(e.target.files); e.target.value = ''; }} />
        <button type="button" className="tool" aria-expanded={more} title="Own branch, start after another task, tickets, images" onClick={() => setMore(!more)}>More options</button>
        <span className="grow" />
        <button type="button" className="send cta" aria-label={sendLabel(planFirst)} title={sendTooltip(planFirst, os)} disabled={sending} onClick={() => void submit()}>
          {sendLabel(planFirst)}
        </button>
      </div>
      {menu === 'project' && (
        <div className="menu composer-menu" role="menu">
          {board.get().projects.map((pr) => (
            <button key={pr.id} type="button" role="menuitem" className="menu-row" onClick={() => { setFolder(pr.id); setAfter(null); setMenu(null); }}>
              <span className="hue" style={{ background: pr.hue }} /> {pr.name} <span className="quiet mono">{pr.branch}</span></button>
          ))}
          {!board.get().projects.some((pr) => pr.id === proj.id) && <div className="menu-row">{proj.name} <span className="quiet">new</span></div>}
          <button type="button" role="menuitem" className="menu-row" onClick={() => void pickOther()}>Other folder…</button>
        </div>
      )}
      {menu === 'after' && (
        <div className="menu composer-menu" role="menu" aria-label="Start after">
          <div className="menu-head">Start after</div>
          <button type="button" role="menuitem" className="menu-row" onClick={() => { setAfter(null); setMenu(null); }}>Right away</button>
          {waitable.map((c) => (
            <button key={c.id} type="button" role="menuitem" className="menu-row" onClick={() => { setAfter(c.id); setMenu(null); }}>
              <span className={`dot st-${c.status}`} /> {c.title} <span className="quiet">{c.status}</span></button>
          ))}
          {waitable.length === 0 && <div className="menu-row quiet">No unfinished Harborkit tasks in this folder yet.</div>}
        </div>
      )}
    </div>
    </div>
  );
}
