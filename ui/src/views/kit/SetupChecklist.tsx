// SetupChecklist: the checks of a project's setup with their states, a Check button that runs
// them on this computer, and Set up / Fix buttons that start a task to put missing items in place.
import { useEffect } from 'react';
import type { Check, OverviewView } from '../../client/types';
import { agentName } from '../../rules/display';
import { analysisAge, checkCounts, checkLine, checkState, setupPrompt } from '../../rules/skills';
import type { BoardStore } from '../../store/boardStore';
import { analysisStore } from '../../store/kitPage';
import { load } from '../../store/storage';

const ICONS: Record<string, string> = { ok: '✓', missing: '✕', warn: '!' };
const ENDED = new Set(['done', 'failed', 'idle']);

export function SetupChecklist({ board, folder, view, now, onTask }: { board: BoardStore; folder: string; view: OverviewView; now: number; onTask: (id: string) => void }) {
  const store = analysisStore();
  const saved = view.saved!;
  const agent = saved.agent === 'codex' ? 'codex' : 'claude';
  const who = agentName(agent);
  const checks = saved.checks;
  const counts = checkCounts(saved);
  const task = store.setupTask(folder);
  const taskStatus = task ? board.task(task)?.status : undefined;

  // Checks run again after a setup task from here ends, and once on their own when never checked.
  useEffect(() => {
    if (!checks?.length || view.running || view.checking) return;
    if (task && taskStatus && ENDED.has(taskStatus)) {
      store.setSetupTask(folder, null);
      void store.runChecks(folder);
      return;
    }
    if (!saved.checked && !view.checkError && !store.checkedHere(folder) && load('autoAnalyse')) void store.runChecks(folder);
  }, [checks, view, task, taskStatus, saved.checked, store, folder]);

  const setUp = async (one: Check | null) => {
    const id = await board.create(folder, agent, setupPrompt(saved, one), false, { worktree: false, after: null, images: [] });
    if (!id) return;
    store.setSetupTask(folder, id);
    onTask(id);
  };
  if (!checks) return <p className="quiet">This project was analysed before the checklist existed. <button type="button" className="mini" onClick={() => void store.startAnalysis(folder)}>Analyse again</button></p>;
  if (!checks.length) return <p className="quiet">Nothing to install for this project.</p>;
  const status = view.checking ? `${who} is checking…`
    : saved.checked ? [counts.missing ? `${counts.inPlace} of ${counts.required} required in place` : counts.required ? `All ${counts.required} required in place` : 'Nothing required is missing',
      counts.look ? `${counts.look} to look at` : ''].filter(Boolean).join(' · ')
    : `${checks.length} checks`;
  return (
    <section className="setup-checklist" aria-label="Setup checklist">
      <header className="block-head">Setup checklist <span className={`quiet${counts.missing && !view.checking ? ' bad' : ''}`} role="status">{status}</span>
        <button type="button" className="mini" title={`${who} runs each check on this computer and changes nothing`} disabled={view.checking || view.running}
          onClick={() => void store.runChecks(folder)}>Check</button>
        {!counts.allGood && (
          <button type="button" className={`mini${counts.missing || !saved.checked ? ' cta' : ''}`} title={`Starts a ${who} task that installs and sets up what is missing`}
            onClick={() => void setUp(null)}>Set up</button>
        )}
      </header>
      {view.checkError && <p className="error">The check did not finish: {view.checkError}</p>}
      <ul className="checks">
        {checks.map((c) => {
          const state = checkState(c);
          const line = checkLine(c);
          return (
            <li key={c.id} className={`check st-${state}`} data-state={state} title={[c.test && `Check: ${c.test}`, c.fix && `Fix: ${c.fix}`].filter(Boolean).join('\n')}>
              <span aria-hidden="true">{ICONS[state] ?? '?'}</span> <span className="sr-only">{state}</span>
              <span>{c.title}{c.optional && <span className="quiet"> optional</span>}</span>
              {c.note && <span className="quiet"> {c.note}</span>}
              {line && <code className="mono">{line}</code>}
              {(state === 'missing' || state === 'warn') && (
                <button type="button" className="mini" title={`Starts a ${who} task that fixes only this`} onClick={() => void setUp(c)}>Fix</button>
              )}
            </li>
          );
        })}
      </ul>
      {saved.checked > 0 && <p className="quiet">Checked {analysisAge(saved.checked, now)}</p>}
    </section>
  );
}
