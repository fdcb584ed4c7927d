// NewChildPopover: starts a task from the ticked notes of a folder, a session or a task.
import { useLayoutEffect, useState } from 'react';
import type { AgentId } from '../../client/types';
import type { Card } from '../../rules/cards';
import { agentName } from '../../rules/display';
import { childTitle, noteChip, noteTitle } from '../../rules/notes';
import { cutText } from '../../rules/text';
import type { BoardStore } from '../../store/boardStore';
import { useDismiss } from '../useDismiss';
import { offeredAgents } from '../../store/agentsStore';
import { useAgents } from '../../store/useAgents';

export interface NewChildPopoverProps {
  board: BoardStore;
  owner: string;
  anchor: DOMRect;
  onClose: () => void;
  onCreated: (id: string) => void;
}

/** 340 wide, right of the anchor when it fits, else left of it; 60 above its top; 8 from the edges. */
function place(anchor: DOMRect, h: number) {
  const w = 340;
  const right = anchor.right + 21;
  const left = right + w <= window.innerWidth - 8 ? right : Math.max(8, anchor.left - 12 - w);
  const top = Math.max(8, Math.min(anchor.top - 60, window.innerHeight - 8 - h));
  return { left, top };
}

export function NewChildPopover({ board, owner, anchor, onClose, onCreated }: NewChildPopoverProps) {
  const folder = owner.startsWith('folder:') ? owner.slice(7) : null;
  const card: Card | undefined = folder ? undefined : board.byOwner(owner);
  const project = folder ?? card?.p ?? null;
  const notes = board.notesOf(owner).filter((n) => n.checked);
  const isTask = !!card?.managed && !card.round;
  const [title, setTitle] = useState(() => childTitle(notes));
  const [agentPicked, setAgent] = useState<AgentId>(isTask ? card!.agent : 'claude');
  const agents = offeredAgents(useAgents());
  const agent = agents.includes(agentPicked) ? agentPicked : 'claude';
  const [after, setAfter] = useState(isTask && card!.status !== 'done');
  const [copy, setCopy] = useState(false);
  const [planFirst, setPlanFirst] = useState(true);
  const [busy, setBusy] = useState(false);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  const box = useDismiss(true, onClose);
  useLayoutEffect(() => setPos(place(anchor, box.current?.offsetHeight ?? 300)), [anchor]);

  const create = async () => {
    if (!project || busy) return;
    setBusy(true);
    const typed = title.trim() || (notes[0] ? cutText(noteTitle(notes[0]), 60) : '') || 'New task';
    const id = await board.createChild({
      pid: project, parent: folder ? null : isTask ? card!.id : owner, after: isTask && after ? card!.id : null, title: typed, agent, planFirst, copy, notes,
    });
    setBusy(false);
    if (id) onCreated(id);
  };
  return (
    <div ref={box} className="menu child-pop" role="dialog" aria-label={folder ? 'New task' : 'New child task'}
      style={{ position: 'fixed', width: 340, left: pos?.left ?? -9999, top: pos?.top ?? -9999 }}>
      <strong>{folder ? 'New task' : 'New child task'}</strong>
      <span className="quiet">{folder ? `in ${board.project(folder).name}` : `of ${card?.title ?? ''}`}</span>
      <label>Title
        <input autoFocus placeholder="What should the child do?" value={title} onChange={(e) => setTitle(e.target.value)}
          onKeyDown={(e) => e.key === 'Enter' && void create()} />
      </label>
      {notes.length ? (
        <div className="chips"><span className="quiet">Uses {notes.length} ticked {notes.length === 1 ? 'note' : 'notes'}</span>
          {notes.map((n) => <span key={n.id} className="chip">{noteChip(n)}</span>)}</div>
      ) : <p className="quiet">No notes ticked: the child starts empty</p>}
      <label>Agent
        <select value={agent} onChange={(e) => setAgent(e.target.value as AgentId)}>
          {agents.map((a) => <option key={a} value={a}>{agentName(a)}</option>)}
        </select>
      </label>
      {isTask && (
        <label>Starts
          <select value={after ? 'after' : 'now'} onChange={(e) => setAfter(e.target.value === 'after')}>
            <option value="after">After this task</option><option value="now">Right away</option>
          </select>
        </label>
      )}
      {notes.length > 0 && (
        <label>Notes
          <select value={copy ? 'copy' : 'move'} onChange={(e) => setCopy(e.target.value === 'copy')}>
            <option value="move">Move notes</option><option value="copy">Copy notes</option>
          </select>
        </label>
      )}
      <label className="check"><input type="checkbox" checked={planFirst} onChange={(e) => setPlanFirst(e.target.checked)} /> Plan first</label>
      <p className="quiet">The agent gets your title, the ticked notes as markdown, and the images as files.</p>
      <div className="row">
        <button type="button" className="mini" onClick={onClose}>Cancel</button>
        <button type="button" className="mini cta" disabled={busy || !project} onClick={() => void create()}>{folder ? 'Create task' : 'Create child'}</button>
      </div>
    </div>
  );
}
