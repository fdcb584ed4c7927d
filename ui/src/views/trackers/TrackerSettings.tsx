// TrackerSettings: Settings › Trackers. Connect Jira and Azure DevOps, bind each canvas folder
// to a tracker project, switch the sync rules and edit the branch and commit name patterns.
import type { Patterns } from '../../client/types';
import { bindingOf, folderOptions, PATTERN_NOTE, patternsDiffer, settingsIntro, SYNC_RULES } from '../../rules/trackerSettings';
import { DEFAULT_PATTERNS, type TrackerKind } from '../../rules/tickets';
import type { BoardStore } from '../../store/boardStore';
import { trackersStore } from '../../store/trackers';
import { useTrackers } from '../hooks/useTrackers';
import type { TrackerStore } from '../../store/trackerStore';
import { useBoard } from '../../store/useBoard';
import { Icon } from '../Icon';
import { Toggle } from '../settings/settingsParts';
import { AccountRow } from './AccountRow';
import { ConnectForm } from './ConnectForm';
import { PatternField } from './PatternField';
import '../../styles/trackers.css';

export interface TrackerSettingsProps {
  board: BoardStore;
  say: (text: string, tone?: 'ok' | 'error') => void;
  store?: TrackerStore;
}

export function TrackerSettings({ board, say, store = trackersStore() }: TrackerSettingsProps) {
  useTrackers(store);
  useBoard(board);
  const view = store.get().view;
  const accounts = (kind: TrackerKind) => {
    const list = store.ofKind(kind);
    if (list.length === 0) return <ConnectForm store={store} kind={kind} say={say} />;
    return list.map((a) => <AccountRow key={a.id} store={store} account={a} say={say} />);
  };
  const savePattern = (which: keyof Patterns) => (pattern: string) => void store.setPatterns({ ...view.patterns, [which]: pattern });
  return (
    <>
      <section className="settings-section" aria-labelledby="trackers-head" id="trackers">
        <div className="row"><h3 className="group-head" id="trackers-head">Trackers</h3><span className="state-chip new">New</span></div>
        <p className="quiet">{settingsIntro()}</p>
        <div className="tracker-accounts">
          {accounts('jira')}
          {accounts('ado')}
        </div>
      </section>
      <section className="settings-section" aria-labelledby="folders-head">
        <div className="row">
          <h3 className="group-head" id="folders-head">Folders</h3><span className="grow" />
          {view.accounts.length > 0 && (
            <button type="button" className="mini" aria-label="Read the project lists again" title="Read the project lists again"
              onClick={() => view.accounts.forEach((a) => void store.refreshProjects(a.id))}><Icon name="reload" /></button>
          )}
        </div>
        {board.get().projects.length === 0 && <p className="quiet">Folders show up here once they are on the canvas.</p>}
        {board.get().projects.map((p) => {
          const { options, value } = folderOptions(view, p.id);
          return (
            <div key={p.id} className="folder-binding row">
              <span className="folder-dot" style={{ background: p.hue }} aria-hidden="true" />
              <span className="folder-name" title={p.id}>{p.name}</span>
              <span className="grow" />
              <select aria-label={`Tracker for ${p.name}`} value={value} disabled={view.accounts.length === 0}
                onChange={(e) => { const b = bindingOf(e.target.value); void store.setFolder(p.id, b.account, b.project); }}>
                {options.map((o) => <option key={o.value} value={o.value}>{o.label}</option>)}
              </select>
            </div>
          );
        })}
      </section>
      <section className="settings-section" aria-labelledby="sync-head">
        <h3 className="group-head" id="sync-head">Sync</h3>
        {SYNC_RULES.map((r) => (
          <Toggle key={r.rule} label={r.text} line={r.note} checked={view.rules[r.rule]} onChange={(on) => void store.setRules({ ...view.rules, [r.rule]: on })} />
        ))}
      </section>
      <section className="settings-section" aria-labelledby="names-head">
        <div className="row">
          <h3 className="group-head" id="names-head">Branch and commit names</h3><span className="grow" />
          {patternsDiffer(view.patterns) && <button type="button" className="mini" onClick={() => void store.setPatterns({ ...DEFAULT_PATTERNS })}>Reset</button>}
        </div>
        <PatternField which="branch" label="Own branch" saved={view.patterns.branch} onSave={savePattern('branch')} />
        <PatternField which="commit" label="Commit message" saved={view.patterns.commit} onSave={savePattern('commit')} />
        <p className="quiet small">{PATTERN_NOTE}</p>
      </section>
    </>
  );
}
