// EmptyStage: the stage before there is a project to show: still reading, an error, every
// folder hidden, or no sessions yet.
import type { BoardStore } from '../store/boardStore';
import { pickFolder } from '../store/pageStore';
import { countWords } from '../rules/text';

export function EmptyStage({ board, onPicked, onError }: { board: BoardStore; onPicked: (path: string) => void; onError: (text: string) => void }) {
  const pick = async () => {
    const path = await pickFolder(onError);
    if (!path) return;
    if (board.get().hidden.includes(path)) board.unhide(path);
    onPicked(board.idOf(path));
  };
  const start = <button type="button" className="cta" onClick={() => void pick()}>Start a task in a folder…</button>;
  const { ready, error, hidden, days, roots } = board.get();
  let body;
  if (!ready && !error) body = <p className="quiet">Reading your Claude Code and Codex sessions…</p>;
  else if (error) body = <><h1 className="display">Could not read your sessions</h1><p className="error-line">{error}</p></>;
  else if (hidden.length > 0) {
    body = (
      <>
        <h1 className="display">{countWords(hidden.length, 'hidden folder')}</h1>
        <p>Every folder with sessions is hidden. Show them again, or start a task in another folder.</p>
        <p className="actions"><button type="button" className="tool" onClick={() => board.unhideAll()}>Show hidden folders</button> {start}</p>
      </>
    );
  } else {
    body = (
      <>
        <h1 className="display">No sessions in the last {days} days</h1>
        <p>Start a task here, or run Claude Code or Codex in a terminal. Each session shows up here while it runs, grouped by folder.</p>
        <ul className="roots">
          <li><code>~/.claude/projects</code> {roots.claude ? 'found' : 'not found'}</li>
          <li><code>~/.codex/sessions</code> {roots.codex ? 'found' : 'not found'}</li>
        </ul>
        <p className="actions">{start}</p>
      </>
    );
  }
  return <section className="empty-stage glass" data-tour="empty">{body}</section>;
}
