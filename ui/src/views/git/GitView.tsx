// GitView: one folder's repository in place of the canvas. Branches and what is ready to commit
// on the left, the commit graph (or the staging panel) in the middle, details and previews on
// the right. Every change to history is an operation that is previewed first, run only when the
// user confirms, and can be undone from the toast or with mod+Z. Nothing here pushes.
//
// The view lays the panels out; the repository lives in the git store and what the page shows
// (pick, find, drag, sizes, the ask box) in the git view store, both read through useGitPage.
import { useEffect, useRef, useState } from 'react';
import { idleDropText } from '../../rules/gitDrop';
import { GitFooter } from './GitFooter';
import { GitLeftPanel } from './GitLeftPanel';
import { GitMiddle } from './GitMiddle';
import { GitRightPanel, rightKind } from './GitRightPanel';
import { GitTopBar } from './GitTopBar';
import { useGitDrag } from './useGitDrag';
import { useGitEvents } from './useGitEvents';
import { useGitKeys } from './useGitKeys';
import { type GitPage, type GitViewProps, useGitPage } from './useGitPage';
import { useTips } from './useTips';
import '../../styles/git.css';

export type { GitViewProps } from './useGitPage';

/** A handle between the middle and a side panel: drag to resize, double-click to reset. */
function SideHandle({ g, side }: { g: GitPage; side: 'left' | 'right' }) {
  return (
    <span className="gv-handle" role="separator" aria-label={side === 'left' ? 'Resize the branches panel' : 'Resize the details panel'} title="Drag to resize, double-click to reset"
      onPointerDown={(e) => {
        e.preventDefault();
        const x0 = e.clientX;
        const start = g.view.panels[side];
        const move = (ev: PointerEvent) => g.page.sizeSide(side, side === 'left' ? start + (ev.clientX - x0) : start - (ev.clientX - x0), false);
        const up = () => {
          window.removeEventListener('pointermove', move);
          window.removeEventListener('pointerup', up);
          g.page.sizeSide(side, 0, true);
        };
        window.addEventListener('pointermove', move);
        window.addEventListener('pointerup', up);
      }}
      onDoubleClick={() => g.page.resetSide(side)} />
  );
}

export function GitView(p: GitViewProps) {
  const rootEl = useRef<HTMLDivElement>(null);
  // The view's own width: below NARROW_VIEW the side panels give way so the graph keeps its room.
  const [viewW, setViewW] = useState(() => window.innerWidth);
  useEffect(() => {
    const el = rootEl.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(() => setViewW((w) => (w === el.clientWidth ? w : el.clientWidth)));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  const g = useGitPage(p, viewW);
  useGitEvents(g, rootEl);
  useGitKeys(g);
  const d = useGitDrag(g);
  const { view, repo } = g;
  const { drag, panels, sel, middle } = view;
  const tip = useTips(rootEl, drag !== null);

  const kind = rightKind(g);
  const formOpen = !!view.formGroup && !!g.groupOf(view.formGroup);
  // In a narrow view the folder's summary gives way to the graph; details of a pick still show.
  const showRight = !panels.noRight && (!(middle === 'changes' && sel?.kind !== 'group') || !!repo.op || formOpen || !!view.ask || view.asking !== null)
    && !(g.narrowView && kind === 'folder');
  const showLeft = !panels.noLeft;
  const leftW = g.narrowView ? Math.min(panels.left, Math.round(viewW * 0.22)) : panels.left;
  const rightW = g.narrowView ? Math.min(panels.right, Math.round(viewW * 0.34)) : panels.right;
  const columns = [showLeft && `${leftW}px 7px`, 'minmax(0, 1fr)', showRight && `7px ${rightW}px`].filter(Boolean).join(' ');

  return (
    <div className={`git-view${drag ? ' dragging' : ''}`} data-testid="git-view" ref={rootEl}>
      <GitTopBar g={g} />
      {repo.loadError ? <div className="gv-load-error error-line" role="alert">{repo.loadError}</div> : (
        <div className="gv-body" style={{ gridTemplateColumns: columns }}>
          {showLeft && <GitLeftPanel g={g} d={d} />}
          {showLeft && <SideHandle g={g} side="left" />}
          <GitMiddle g={g} d={d} />
          {showRight && <SideHandle g={g} side="right" />}
          {showRight && <div className="gv-right"><GitRightPanel g={g} kind={kind} /></div>}
        </div>
      )}
      <GitFooter g={g} />
      {tip && <div className={`gv-tip${tip.above ? ' above' : ''}`} role="tooltip" style={{ left: tip.x, top: tip.y }}>{tip.text}</div>}
      {drag && (
        <div className={`gv-ghost${d.verdict?.ok ? ' ok' : ''}`} style={{ left: drag.x + 14, top: drag.y + 12, borderColor: drag.tone }} aria-hidden="true">
          <b>{drag.label}</b> <span>{drag.over ? d.verdict?.text ?? '' : idleDropText(drag.kind)}</span>
        </div>
      )}
    </div>
  );
}
