// CanvasToolbar: the strip over the top of the canvas: hidden items, the todos meter, plan
// approvals, the two switches, the zoom group, Fit and Tidy. It keeps one row: on a narrow
// canvas the longer labels take their short forms.
import { type Ref, useCallback, useState } from 'react';
import { useDismiss } from './useDismiss';
import { shortPath } from '../rules/display';
import { countWords } from '../rules/text';
import type { BoardStore } from '../store/boardStore';
import { sendKitAction } from '../store/kitPage';

export interface CanvasToolbarProps {
  board: BoardStore;
  project: string;
  projectName: string;
  dynamic: boolean;
  zoomRef: Ref<HTMLButtonElement>;
  onDynamic: () => void;
  onZoom: (factor: number | 'reset') => void;
  onFit: () => void;
  onTidy: () => void;
  onProject: (id: string) => void;
}

export function CanvasToolbar(p: CanvasToolbarProps) {
  const { board } = p;
  const tops = board.get().tasks.filter((c) => c.p === p.project && !c.round);
  const stepped = tops.filter((c) => c.stepsKind !== 'actions' && c.steps.length > 0);
  const all = stepped.reduce((n, c) => n + c.steps.length, 0);
  const done = stepped.reduce((n, c) => n + c.steps.filter((s) => s.s === 'done').length, 0);
  const approvals = tops.filter((c) => c.managed && !c.external && c.status === 'approval').length;
  return (
    <div className="canvas-toolbar" role="toolbar" aria-label="Canvas">
      <HiddenItemsMenu board={board} onProject={p.onProject} />
      {all > 0 && (
        <span className="todos-meter" title={`${done} of ${all} todos done in ${p.projectName}`}>
          <span className="word">Todos</span> <span className="bar"><span style={{ width: `${Math.round((done / all) * 100)}%` }} /></span> {Math.round((done / all) * 100)}%
        </span>
      )}
      {approvals > 0 && <button type="button" className="tool" onClick={() => void board.approveAll(p.project)}>Approve plans ({approvals})</button>}
      <button type="button" className="tool" title="Browse, edit and run this folder's skills and rules"
        aria-label="Skills & rules" onClick={() => sendKitAction({ kind: 'library', project: p.project })}><Label long="Skills & rules" short="Skills" /></button>
      <button type="button" className="tool switch" role="switch" aria-checked={p.dynamic} aria-label="Dynamic cards" onClick={p.onDynamic}
        title={p.dynamic ? 'Dynamic cards are on: cards show less when you zoom out. Click to turn off' : 'Dynamic cards are off: cards show everything at any zoom. Click to turn on'}>
        <Label long="Dynamic cards" short="Dynamic" />
      </button>
      <button type="button" className="tool switch" role="switch" aria-checked={board.get().auto} aria-label="Auto-advance" onClick={() => void board.setAuto(!board.get().auto)}
        title={board.get().auto ? 'Auto-advance is on: queued tasks start when what they wait on is done. Click to turn off' : 'Auto-advance is off: queued tasks wait for you. Click to turn on'}>
        <Label long="Auto-advance" short="Auto" />
      </button>
      <span className="zoom-group">
        <button type="button" className="tool" aria-label="Zoom out" onClick={() => p.onZoom(0.8)}>−</button>
        <button type="button" className="tool zoom-label" aria-label="Zoom to 100%" ref={p.zoomRef} onClick={() => p.onZoom('reset')}>100%</button>
        <button type="button" className="tool" aria-label="Zoom in" onClick={() => p.onZoom(1.25)}>+</button>
      </span>
      <button type="button" className="tool" title="Fit everything" onClick={p.onFit}>Fit</button>
      <button type="button" className="tool" title="Put moved cards back in their columns" onClick={p.onTidy}>Tidy</button>
    </div>
  );
}

/** A label with a short form the toolbar shows when the canvas is narrow; the button's name stays whole. */
function Label({ long, short }: { long: string; short: string }) {
  return <><span className="long">{long}</span><span className="short">{short}</span></>;
}

function HiddenItemsMenu({ board, onProject }: { board: BoardStore; onProject: (id: string) => void }) {
  const [open, setOpen] = useState(false);
  const box = useDismiss(open, useCallback(() => setOpen(false), []));
  const folders = board.get().hidden;
  const only = board.hiddenOnly();
  const n = folders.length + only.length;
  if (n === 0) return null;
  const close = () => n <= 1 && setOpen(false);
  return (
    <div className="hidden-menu" ref={box}>
      <button type="button" className="tool" title="Hidden folders and sessions" aria-expanded={open} onClick={() => setOpen(!open)}>{n} hidden</button>
      {open && (
        <div className="menu" role="menu">
          {folders.length > 0 && <div className="menu-head">Hidden folders</div>}
          {folders.map((f) => (
            <div key={f} className="menu-row"><span className="mono" title={f}>{shortPath(f)}</span>
              <button type="button" className="mini" onClick={() => { board.unhide(f); onProject(board.idOf(f)); close(); }}>Show</button></div>
          ))}
          {only.length > 0 && <div className="menu-head">Folders with only hidden sessions</div>}
          {only.map((f) => (
            <div key={f} className="menu-row"><span className="mono" title={f}>{shortPath(f)}</span> {countWords(board.hiddenIn(f).length, 'session')}
              <button type="button" className="mini" onClick={() => { void board.unhideSessions(board.hiddenIn(f).map((e) => e.key)); close(); }}>Show</button></div>
          ))}
          {folders.length > 1 && <button type="button" className="mini" onClick={() => { board.unhideAll(); setOpen(false); }}>Show all hidden folders</button>}
        </div>
      )}
    </div>
  );
}
