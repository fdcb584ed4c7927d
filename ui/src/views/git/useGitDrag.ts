// useGitDrag: dragging branches, commits and stashes in the git view. A press becomes a drag once
// the pointer moved DRAG_START; the target under the pointer (a drop mark, or a graph row read by
// rowTarget) is kept on the item, and the drop starts the preview the rules allow.
import { useRef } from 'react';
import type { GraphRow } from '../../rules/commitGraph';
import { type DragItem, DRAG_START, dropVerdict } from '../../rules/gitDrop';
import type { GitPage } from './useGitPage';

export function useGitDrag(g: GitPage) {
  const { mine, localBranches, taskOfBranch, current, rows, page } = g;
  const dropCtx = { current, branches: g.repo.branches?.branches ?? [], mine, pushed: g.pushed, byHash: g.byHash, root: g.root };
  const rowTarget = (row: GraphRow, d: DragItem, y: number, el: Element): string => {
    if (row.commit && d.kind === 'commit' && mine.has(d.id) && mine.has(row.id) && d.id !== row.id && row.commit.parents.length < 2) {
      const box = el.getBoundingClientRect();
      return `@c:${row.id}:${y < box.top + box.height / 2 ? 'top' : 'bot'}`;
    }
    if (row.commit) {
      const tips = localBranches.filter((b) => b.tip === row.id && !taskOfBranch.has(b.name) && (!b.elsewhere || b.current));
      const b = tips.find((x) => x.current) ?? tips[0];
      if (b) return b.name;
    }
    if (row.wip?.current) return current;
    return '';
  };
  const targetAt = (x: number, y: number, d: DragItem): string => {
    const el = document.elementFromPoint(x, y);
    const drop = el?.closest('[data-drop]');
    if (drop) return drop.getAttribute('data-drop') ?? '';
    const rowEl = el?.closest('[data-row]');
    if (rowEl) {
      const row = rows[Number(rowEl.getAttribute('data-row'))];
      if (row) return rowTarget(row, d, y, rowEl);
    }
    return '';
  };
  const targetRef = useRef(targetAt);
  targetRef.current = targetAt;
  const dropRef = useRef<(d: DragItem) => void>(() => {});
  dropRef.current = (d: DragItem) => {
    const v = dropVerdict(d, d.over, dropCtx);
    if (v.ok && v.op) page.startPreview(v.op);
  };
  const onDragStart = (e: React.PointerEvent, kind: DragItem['kind'], id: string, label: string, tone: string) => {
    if (e.button !== 0 || g.repo.op || g.repo.branches?.busy) return;
    const x0 = e.clientX;
    const y0 = e.clientY;
    let item: DragItem | null = null;
    const move = (ev: PointerEvent) => {
      if (!item) {
        if (Math.abs(ev.clientX - x0) + Math.abs(ev.clientY - y0) < DRAG_START) return;
        item = { kind, id, label, tone, x: ev.clientX, y: ev.clientY, over: '' };
      }
      item = { ...item, x: ev.clientX, y: ev.clientY };
      item.over = targetRef.current(ev.clientX, ev.clientY, item);
      page.setDrag(item);
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      if (!item) return;
      page.dragEnded();
      dropRef.current(item);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };
  const drag = g.view.drag;
  const verdict = drag && drag.over ? dropVerdict(drag, drag.over, dropCtx) : null;
  return { onDragStart, verdict };
}

export type GitDrag = ReturnType<typeof useGitDrag>;
