// useCanvasDrops: what a drag on the canvas shows while it moves and does when it lands: a
// card dropped on another card becomes its sub-task, a card dropped elsewhere stays where it
// was put, a lane moves with its pinned members, and Tidy forgets every place.
import { type Dispatch, type RefObject, type SetStateAction, useMemo } from 'react';
import type { Camera } from '../canvas/camera';
import type { DragFrame } from '../canvas/pointer';
import { type DropVerdict, cardDropVerdict, dropTargetAt } from '../rules/canvasDrop';
import type { CanvasLayout } from '../rules/canvasLayout';
import type { Card } from '../rules/cards';
import type { BoardStore } from '../store/boardStore';
import { type Places, placeCard } from '../store/storage';

/** A drag on the canvas: where the pointer is, what it is over and what a drop there would do. */
export interface DragState {
  frame: DragFrame;
  target: string | null;
  verdict: DropVerdict | null;
}

export interface DropsInput {
  board: BoardStore;
  projectId: string;
  places: Places;
  storePlaces: (next: Places) => void;
  layoutRef: RefObject<CanvasLayout>;
  camera: Camera;
  viewportEl: RefObject<HTMLDivElement | null>;
  setDrag: Dispatch<SetStateAction<DragState | null>>;
}

export function parentFinder(board: Pick<BoardStore, 'task' | 'byOwner'>) {
  return (card: Card): Card | undefined => (card.parent ? (board.task(card.parent) ?? board.byOwner(card.parent)) : undefined);
}

export function useCanvasDrops(d: DropsInput) {
  const { board, projectId, places, storePlaces, layoutRef, camera, viewportEl, setDrag } = d;
  return useMemo(() => {
    const parentOf = parentFinder(board);

    const targetOf = (frame: DragFrame): { target: string | null; verdict: ReturnType<typeof cardDropVerdict> } => {
      if (frame.grab.kind !== 'card') return { target: null, verdict: null };
      const layout = layoutRef.current!;
      const box = viewportEl.current!.getBoundingClientRect();
      const { x, y, z } = camera.v;
      const point = { x: (frame.clientX - box.left - x) / z, y: (frame.clientY - box.top - y) / z };
      const id = frame.grab.id;
      const own = new Set([id, ...layout.history.filter((h) => h.round?.of === id).map((h) => h.id)]);
      const order = [...layout.history.map((c) => c.id), ...layout.tasks.map((c) => c.id)];
      const target = dropTargetAt(point, layout.rects, order, own, (hit) => board.task(hit)?.round?.of ?? hit);
      return { target, verdict: target ? cardDropVerdict(board.task(id), board.task(target), parentOf) : null };
    };

    const mine = () => places[projectId] ?? {};
    const withMine = (next: Record<string, { x: number; y: number }>): Places => ({ ...places, [projectId]: next });

    const onDrag = (frame: DragFrame | null) => setDrag(frame ? { frame, ...targetOf(frame) } : null);

    const onDrop = (frame: DragFrame) => {
      setDrag(null);
      const layout = layoutRef.current!;
      const at = (key: string) => layout.origins[key];
      if (frame.grab.kind === 'lane') {
        const key = frame.grab.key;
        const origin = at(key);
        if (!origin) return;
        const next = { ...mine(), [key]: { x: Math.round(origin.x + frame.dx), y: Math.round(origin.y + frame.dy) } };
        const lane = layout.lanes.find((l) => l.key === key);
        for (const id of lane?.members ?? []) {
          const p = next[id];
          if (p) next[id] = { x: Math.round(p.x + frame.dx), y: Math.round(p.y + frame.dy) };
        }
        return storePlaces(withMine(next));
      }
      if (frame.grab.kind !== 'card') return;
      const id = frame.grab.id;
      const { target, verdict } = targetOf(frame);
      if (target) {
        if (verdict !== 'ok') return;
        const card = board.task(id);
        const parent = board.task(target);
        if (!card || !parent) return;
        const before = mine()[id];
        const next = { ...mine() };
        delete next[id];
        storePlaces(withMine(next));
        void board.setParent(card, parent, () => {
          if (before) storePlaces({ ...places, [projectId]: { ...next, [id]: before } });
        });
        return;
      }
      const origin = at(id);
      if (!origin) return;
      // Places of cards that are gone are dropped with this move, so the stored places do not grow forever.
      const live = new Set(Object.keys(layoutRef.current.rects));
      storePlaces(placeCard(places, projectId, id, { x: Math.round(origin.x + frame.dx), y: Math.round(origin.y + frame.dy) }, live));
    };

    const tidy = () => {
      const before = mine();
      if (Object.keys(before).length === 0) return board.notify({ icon: 'check', text: 'All cards are in their columns' });
      const next = { ...places };
      delete next[projectId];
      storePlaces(next);
      board.notify({ icon: 'check', text: 'Put the cards back in their columns', undo: () => storePlaces({ ...next, [projectId]: before }) });
    };

    return { onDrag, onDrop, tidy };
  }, [board, projectId, places, storePlaces, layoutRef, camera, viewportEl, setDrag]);
}
