// ChangesTab: the lines this card's agent changed and has not committed yet, and, for a task in
// its own worktree, the branch with its merge and delete box. The scope and the picked file
// stay per card for the page's lifetime.
import { useEffect, useState } from 'react';
import { pendingLines } from '../../store/panelData';
import { openSession } from '../../store/pageStore';
import type { PendingLines } from '../../client/types';
import type { Card } from '../../rules/cards';
import { isRunning } from '../../rules/cardState';
import { agentName, joinPath } from '../../rules/display';
import { parseDiff } from '../../rules/files';
import { countWords } from '../../rules/text';
import { sharedLinesNote } from '../../rules/linesCommit';
import type { BoardStore } from '../../store/boardStore';
import { firePageEvent, onPageEvent, takeLeftEvent } from '../../store/pageEvents';
import { useRefreshTicker } from '../hooks/useRefreshTicker';
import { currentEditorIn } from '../cardMenuDeeds';
import { DiffLines, FileRow } from './DiffLines';
import type { TaskTab } from './panelTabs';
import { WorktreeBox } from './WorktreeBox';

const scopes = new Map<string, 'files' | 'branch'>();
const picks = new Map<string, string>();

export function ChangesTab({ board, card, onTab }: { board: BoardStore; card: Card; onTab: (tab: TaskTab) => void }) {
  const branchy = card.managed && !!card.worktree && !card.round;
  const [scope, setScope] = useState<'files' | 'branch'>(() => (branchy && takeLeftEvent('branch', card.id) ? 'branch' : scopes.get(card.id) ?? 'files'));
  const pick = (next: 'files' | 'branch') => {
    scopes.set(card.id, next);
    setScope(next);
  };
  useEffect(() => onPageEvent<string>('branch', (id) => {
    if (id === card.id && branchy && takeLeftEvent('branch', id)) pick('branch');
  }), [card.id, branchy]);
  const shown = branchy ? scope : 'files';
  return (
    <div className="changes-tab">
      {branchy && (
        <div className="switch" role="group" aria-label="Changes to show">
          <button type="button" className={`tab${shown === 'files' ? ' on' : ''}`} aria-pressed={shown === 'files'} onClick={() => pick('files')}>Uncommitted</button>
          <button type="button" className={`tab${shown === 'branch' ? ' on' : ''}`} aria-pressed={shown === 'branch'} onClick={() => pick('branch')}>Branch</button>
        </div>
      )}
      {shown === 'files' ? <UncommittedChanges key={card.id} board={board} card={card} onTab={onTab} /> : <WorktreeBox key={card.id} board={board} card={card} />}
    </div>
  );
}

function UncommittedChanges({ board, card, onTab }: { board: BoardStore; card: Card; onTab: (tab: TaskTab) => void }) {
  const [tick, bump] = useRefreshTicker(20_000, ['pending']);
  const [lines, setLines] = useState<PendingLines | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [picked, setPicked] = useState<string | null>(() => picks.get(card.id) ?? null);
  const agent = agentName(card.agent);
  const has = card.files.length > 0;
  useEffect(() => {
    if (!has) return;
    let live = true;
    void pendingLines(card.cwd, (text) => live && setError(text)).then((view) => live && view && (setLines(view), setError(null)));
    return () => {
      live = false;
    };
  }, [has, card.cwd, tick]);
  if (!has) return <p className="quiet">No changes yet. Files {agent} edits show up here with their diff.</p>;
  if (error) return <p className="err-line" role="alert">{error}</p>;
  if (!lines) return <>{[100, 70].map((w) => <div key={w} className="placeholder-line" style={{ width: `${w}%` }} />)}</>;
  const group = lines.groups.find((g) => !!card.transcript && g.owner === card.transcript);
  const files = group?.files ?? [];
  const added = files.reduce((n, f) => n + f.added, 0);
  const removed = files.reduce((n, f) => n + f.removed, 0);
  const running = isRunning(card);
  const state = running ? 'In progress' : files.length ? 'Not committed' : 'Committed';
  const diff = parseDiff(files.map((f) => f.patch).join('\n'));
  const current = files.find((f) => f.path === picked) ?? files[0];
  const ownerTitle = (owner: string) => board.get().tasks.find((c) => c.transcript === owner)?.title ?? (owner ? 'another task' : 'Not from a task');
  return (
    <section className="uncommitted">
      <div className="row changes-head">
        {lines.branch && <span className="mono" title={`Branch ${lines.branch}`}>{lines.branch}</span>}
        <span title="Lines of this task not committed yet; the card counts every line its edits changed, committed or not">
          {countWords(files.length, 'file')} not committed · <span className="add">+{added}</span> <span className="del">−{removed}</span></span>
        <span className="chip">{state}</span>
        <span className="grow" />
        <button type="button" className="mini" aria-label="Check the changes again" title="Check the changes again" onClick={bump}>↻</button>
      </div>
      {files.map((f) => {
        const shared = sharedLinesNote(f.shared.map((o) => (o ? ownerTitle(o) : null)), agent);
        const extra = shared && <span className="quiet also" title={shared.title}>{shared.text}</span>;
        return <FileRow key={f.path} {...f} picked={current?.path === f.path} extra={extra} onPick={() => { picks.set(card.id, f.path); setPicked(f.path); }} />;
      })}
      {current && (
        <div className="picked">
          <div className="row"><span className="mono">{current.path}</span><span className="grow" />
            <button type="button" className="mini" onClick={() => void openSession(card.cwd, card.agent, null, 'editor', joinPath(lines.root, current.path),
              (text) => board.notify({ icon: 'alert', text }))}>Open {currentEditorIn()}</button>
          </div>
          <DiffLines file={diff.get(current.path)} clipped={false} />
        </div>
      )}
      {!files.length ? <p className="quiet">Everything {agent} changed here is committed.</p>
        : running ? <p className="quiet">Still running. Commit when it is done.</p>
        : <button type="button" className="mini cta" title="Opens the Git tab with these lines ready to commit" onClick={() => { firePageEvent('git-commit', card.id); onTab('git'); }}>Commit…</button>}
    </section>
  );
}
