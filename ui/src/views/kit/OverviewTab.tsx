// OverviewTab: a folder's overview or setup guide from its project analysis, with the setup
// checklist above the guide, how old the analysis is, and Refresh.
import { useEffect } from 'react';
import { agentName } from '../../rules/display';
import { agentMissing, analysisAge } from '../../rules/skills';
import type { BoardStore } from '../../store/boardStore';
import { analysisStore } from '../../store/kitPage';
import { useStore } from '../../store/useStore';
import { AgentMissingHelp } from '../AgentMissingHelp';
import { MarkdownView } from '../MarkdownView';
import { SetupChecklist } from './SetupChecklist';

export function OverviewTab({ board, folder, part, now, onTask }: { board: BoardStore; folder: string; part: 'overview' | 'setup'; now: number; onTask: (id: string) => void }) {
  const store = analysisStore();
  useStore(store);
  const view = store.analysisOf(folder);
  useEffect(() => store.analyseOpenFolder(folder), [store, folder, view]);
  const saved = view?.saved ?? null;
  const start = () => void store.startAnalysis(folder);
  const notice = (text: string, icon: string) => board.notify({ icon, text });
  if (!view || view.running) {
    return <p className="quiet" role="status"><span className="spinner" aria-hidden="true" /> {saved ? 'Claude is reading the project again…' : 'Claude is reading the project…'}</p>;
  }
  const text = saved ? (part === 'overview' ? saved.overview : saved.setup) : '';
  return (
    <div className="overview-tab">
      {view.error && (agentMissing(view.error)
        ? <AgentMissingHelp onRetry={start} onNotice={notice} />
        : <p className="error" role="alert">{view.error} <button type="button" className="mini" onClick={start}>Retry</button></p>)}
      {part === 'setup' && saved && <SetupChecklist board={board} folder={folder} view={view} now={now} onTask={onTask} />}
      {saved && (text.trim()
        ? <MarkdownView md={text} doc root={folder} onError={(t) => notice(t, 'alert')} />
        : <p className="quiet">Claude found nothing for this part. Refresh to try again.</p>)}
      {!saved && !view.error && <button type="button" className="mini cta" onClick={start}>Analyse the project</button>}
      {saved && (
        <p className="quiet analysis-made">
          Made {analysisAge(saved.made, now)} by {saved.agent === 'claude' || saved.agent === 'codex' ? agentName(saved.agent) : saved.agent}
          {saved.head && ` · at ${saved.head.slice(0, 7)}`}
          {saved.head && view.head && view.head !== saved.head && ' · The code changed since'}{' '}
          <button type="button" className={`mini${view.head && view.head !== saved.head ? ' cta' : ''}`} onClick={start}>Refresh</button>
        </p>
      )}
    </div>
  );
}
