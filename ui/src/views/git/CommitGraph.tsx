// CommitGraph: the history as rows with lanes, edges and nodes, and the columns beside them.
// Only the rows in sight (and a few around them) are in the page, so a history of thousands
// of commits draws as fast as a short one; the lanes and edges are computed once per load.
import { memo, useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { GitTreeCommit } from '../../client/types';
import {
  type BranchLabel, type GraphRow, type LaneGeometry, type LanePlan, HOLLOW_FILL, ROW_H, authorInitials, countOf, dayTimeText, edgePath, graphWidth,
  laneColour, laneGeometry, laneX, longAge, rowY,
} from '../../rules/commitGraph';
import type { GitCols } from '../../store/storage';
import { agoText, shortPath } from '../../rules/display';

const OVERSCAN = 12;

export interface RowLook {
  /** Pills before the subject: branches whose tip this commit is, then tags. */
  pills: { name: string; branch: string; colour: string; current: boolean; tip: string; drag: boolean; title: string }[];
  tags: string[];
  dim: boolean;
  tag: string | null;
  draggable: boolean;
  title: string;
  branchText: string;
  branchTitle: string;
  text: string;
  stats: string | null;
  title2?: string;
}

export interface CommitGraphProps {
  rows: GraphRow[];
  plan: LanePlan;
  cols: GitCols;
  head: string;
  branch: string;
  picked: string | null;
  look: (row: GraphRow, index: number) => RowLook;
  labels: ReadonlyMap<string, BranchLabel>;
  now: number;
  dropOver: string;
  onPick: (row: GraphRow) => void;
  onDragStart: (e: React.PointerEvent, kind: 'branch' | 'commit', id: string, label: string, tone: string) => void;
  onCol: (key: keyof GitCols, width: number, done: boolean) => void;
  clipped: boolean;
  scrollTo: string | null;
  /** The row find is on, marked so it can be seen among the other matches. */
  found?: string | null;
}

// The email stays in the author's tooltip: a column of its own mostly repeated the author and
// took the room the subjects need.
const COLS: [keyof GitCols, string][] = [['br', 'Branch'], ['hash', 'Hash'], ['who', 'Author'], ['when', 'Date']];
/** The room a subject keeps beside the lanes, whatever the columns take. */
const SUBJECT_MIN = 260;
const DEFAULT_COLS: GitCols = { br: 170, hash: 62, who: 140, mail: 190, when: 132 };

/** The columns that give way first when the graph is narrow: their text is in each row's tooltip. */
const DROP_ORDER: (keyof GitCols)[] = ['who', 'br', 'when'];

export const CommitGraph = memo(function CommitGraph(p: CommitGraphProps) {
  const box = useRef<HTMLDivElement>(null);
  const outer = useRef<HTMLDivElement>(null);
  const [outerW, setOuterW] = useState(0);
  useEffect(() => {
    const el = outer.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(() => setOuterW((w) => (w === el.clientWidth ? w : el.clientWidth)));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  // The window's height stands in for the body's until the first resize report, so the first
  // draw needs no layout of its own before the frame.
  const [view, setView] = useState(() => ({ top: 0, height: window.innerHeight }));
  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const on = () => setView((v) => (v.top === el.scrollTop && v.height === (el.clientHeight || v.height) ? v : { top: el.scrollTop, height: el.clientHeight || v.height }));
    el.addEventListener('scroll', on, { passive: true });
    const ro = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(on) : null;
    ro?.observe(el);
    return () => {
      el.removeEventListener('scroll', on);
      ro?.disconnect();
    };
  }, [p.rows.length === 0]); // eslint-disable-line react-hooks/exhaustive-deps
  useLayoutEffect(() => {
    const el = box.current;
    if (!el || !p.scrollTo) return;
    const i = p.rows.findIndex((r) => r.id === p.scrollTo);
    if (i < 0) return;
    const y = i * ROW_H;
    if (y < el.scrollTop || y > el.scrollTop + el.clientHeight - ROW_H) el.scrollTop = Math.max(0, y - el.clientHeight / 3);
  }, [p.scrollTo, p.rows]);

  const first = Math.max(0, Math.floor(view.top / ROW_H) - OVERSCAN);
  const last = Math.min(p.rows.length, Math.ceil((view.top + view.height) / ROW_H) + OVERSCAN);
  const geo = laneGeometry(p.plan.width);
  const gw = graphWidth(p.plan.width, geo);
  const edges = p.plan.edges.filter((e) => e.from < last && e.to >= first);
  const cols = shownCols(COLS, p.cols, outerW - gw - SUBJECT_MIN);
  const template = `minmax(${gw + SUBJECT_MIN}px, 1fr) ${cols.map(([k]) => `${p.cols[k]}px`).join(' ')}`;
  const minWidth = gw + SUBJECT_MIN + cols.reduce((n, [k]) => n + p.cols[k], 0);

  const colHandle = (key: keyof GitCols, label: string) => (
    <span className="gv-col-handle" role="separator" aria-label={`Resize the ${label} column`} title="Drag to resize, double-click to reset"
      onPointerDown={(e) => {
        e.preventDefault();
        const x0 = e.clientX;
        const w0 = p.cols[key];
        const clamp = (v: number) => Math.min(400, Math.max(40, v));
        const move = (ev: PointerEvent) => p.onCol(key, clamp(w0 - (ev.clientX - x0)), false);
        const up = (ev: PointerEvent) => {
          window.removeEventListener('pointermove', move);
          window.removeEventListener('pointerup', up);
          p.onCol(key, clamp(w0 - (ev.clientX - x0)), true);
        };
        window.addEventListener('pointermove', move);
        window.addEventListener('pointerup', up);
      }}
      onDoubleClick={() => p.onCol(key, DEFAULT_COLS[key], true)} />
  );

  return (
    <div className="gv-graph" ref={outer}>
      <div className="gv-graph-head" style={{ gridTemplateColumns: template, minWidth }}>
        <span>Commit</span>
        {cols.map(([k, label]) => <span key={k} className="gv-col">{colHandle(k, label)}{label}</span>)}
      </div>
      <div className="gv-graph-body" ref={box} data-testid="graph" tabIndex={0} aria-label="Commit graph" style={{ minWidth }}>
        {p.rows.length === 0 ? <div className="gv-empty quiet">No commits yet.</div> : (
          <div className="gv-graph-inner" style={{ height: p.rows.length * ROW_H + (p.clipped ? ROW_H : 0) }}>
            <svg className="gv-lanes" width={gw} height={(last - first + 1) * ROW_H} style={{ top: first * ROW_H }}
              viewBox={`0 ${first * ROW_H} ${gw} ${(last - first + 1) * ROW_H}`} aria-hidden="true">
              {edges.map((e, i) => (
                <path key={i} d={edgePath(e, geo)} fill="none" stroke={laneColour(e.lane)} strokeWidth={2} strokeOpacity={0.85}
                  strokeDasharray={p.rows[e.from]?.wip ? '3 4' : undefined} />
              ))}
              {p.rows.slice(first, last).map((row, k) => <Node key={row.id} row={row} index={first + k} lane={p.plan.cols[first + k]} geo={geo} />)}
            </svg>
            {p.rows.slice(first, last).map((row, k) => {
              const i = first + k;
              const look = p.look(row, i);
              return (
                <GraphLine key={row.id} row={row} index={i} look={look} template={template} gw={gw} cols={cols} head={p.head} branch={p.branch}
                  picked={p.picked === row.id} found={p.found === row.id} now={p.now} over={p.dropOver} onPick={p.onPick} onDragStart={p.onDragStart} />
              );
            })}
            {p.clipped && <div className="gv-clipped quiet" style={{ top: p.rows.length * ROW_H }}>Showing the latest {p.rows.filter((r) => r.commit).length} commits.</div>}
          </div>
        )}
      </div>
    </div>
  );
});

function Node({ row, index, lane, geo }: { row: GraphRow; index: number; lane: number; geo: LaneGeometry }) {
  const x = laneX(lane, geo);
  const y = rowY(index);
  const colour = laneColour(lane);
  if (row.own) return <circle cx={x} cy={y} r={2.6} fill={colour} fillOpacity={0.7} />;
  if (row.wip) return <circle cx={x} cy={y} r={5} fill={HOLLOW_FILL} stroke={colour} strokeWidth={1.6} strokeDasharray="2.5 2.5" />;
  const c = row.commit!;
  if (c.parents.length >= 2) return <circle cx={x} cy={y} r={5} fill={HOLLOW_FILL} stroke={colour} strokeWidth={2.4} />;
  return <circle cx={x} cy={y} r={c.refs.length > 0 ? 5.5 : 4.5} fill={colour} stroke={HOLLOW_FILL} strokeWidth={2} />;
}

interface LineProps {
  row: GraphRow;
  index: number;
  look: RowLook;
  template: string;
  gw: number;
  cols: [keyof GitCols, string][];
  head: string;
  branch: string;
  picked: boolean;
  found: boolean;
  now: number;
  over: string;
  onPick: (row: GraphRow) => void;
  onDragStart: CommitGraphProps['onDragStart'];
}

function GraphLine({ row, index, look, template, gw, cols, head, branch, picked, found, now, over, onPick, onDragStart }: LineProps) {
  const c: GitTreeCommit | undefined = row.commit;
  const overHere = over.startsWith(`@c:${row.id}:`) ? over.endsWith(':top') ? ' drop-top' : ' drop-bot' : '';
  const cls = `gv-row${picked ? ' picked' : ''}${found ? ' found' : ''}${look.dim ? ' dim' : ''}${row.own ? ' own' : ''}${row.wip ? ' wip' : ''}${overHere}`;
  return (
    <button type="button" className={cls} style={{ top: index * ROW_H, gridTemplateColumns: template }} data-row={index} data-id={row.id}
      title={look.title} aria-pressed={picked} aria-current={found || undefined} onClick={() => onPick(row)}
      onPointerDown={look.draggable && c ? (e) => onDragStart(e, 'commit', c.hash, c.short, laneColour(0)) : undefined}>
      <span className="gv-subject" style={{ paddingLeft: gw + 2 }}>
        {c && c.hash === head && <span className="gv-here" title={`You are here: the last commit on ${branch || 'HEAD'}`}>you are here</span>}
        {look.pills.map((pill) => (
          <span key={pill.branch} className={`gv-pill${pill.current ? ' current' : ''}`} style={{ borderColor: pill.colour, color: pill.colour }}
            title={pill.title}
            onPointerDown={pill.drag ? (e) => { e.stopPropagation(); onDragStart(e, 'branch', pill.branch, pill.branch, pill.colour); } : undefined}>
            {pill.name}
          </span>
        ))}
        {look.tags.map((t) => <span key={t} className="gv-tag">{t}</span>)}
        <span className="gv-text">{look.text}</span>
        {look.tag && <span className="gv-plan-tag">{look.tag}</span>}
        {look.stats && <span className="gv-stats mono quiet">{look.stats}</span>}
      </span>
      {cols.map(([k]) => k === 'br' ? <span key={k} className="gv-cell" title={look.branchTitle}>{look.branchText}</span>
        : k === 'hash' ? <span key={k} className="gv-cell mono">{c?.short ?? ''}</span>
        : k === 'who' ? <span key={k} className="gv-cell" title={c?.email ? `${c.author} <${c.email}>` : undefined}>{c ? <><span className="gv-initials">{authorInitials(c.author)}</span> {c.author}</> : ''}</span>
        : k === 'when' ? (
          <span key={k} className="gv-cell mono quiet" title={c ? agoText(longAge(now - c.time * 1000)) : undefined}>
            {c ? dayTimeText(c.time) : row.wip ? 'now' : ''}
          </span>
        ) : null)}
    </button>
  );
}

export function wipText(row: GraphRow, current: boolean): string {
  const w = row.wip!;
  const base = `${countOf(w.dirty, 'file')} not committed`;
  if (current) return base;
  return `${base} · ${w.branch ? w.branch.replace(/^harborkit\//, '') : shortPath(w.path)}`;
}

/** The columns that fit in `room` pixels beside the subject, dropping the least needed first. */
function shownCols(all: [keyof GitCols, string][], widths: GitCols, room: number): [keyof GitCols, string][] {
  let shown = all;
  const need = () => shown.reduce((n, [k]) => n + widths[k], 0);
  for (const key of DROP_ORDER) {
    if (room <= 0 || need() <= room) break;
    shown = shown.filter(([k]) => k !== key);
  }
  return shown;
}
