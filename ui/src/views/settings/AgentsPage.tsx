// AgentsPage: what the canvas shows, how Claude runs, hidden sessions and folders, and whether
// new projects are analysed at once.
import { useState } from 'react';
import { claudeModeLine } from '../../rules/settings';
import { shortPath } from '../../rules/display';
import { load, save } from '../../store/storage';
import { useBoard } from '../../store/useBoard';
import { attempt as saveWith } from '../../store/settingsStore';
import { type SettingsContext, Toggle } from './settingsParts';
import { PathText } from '../PathText';

export function AgentsPage(c: SettingsContext) {
  const board = c.board;
  useBoard(board);
  const [analyse, setAnalyse] = useState(() => load('autoAnalyse'));
  const hiddenSessions = board.hiddenSessions();
  const hiddenFolders = board.get().hidden;
  const mode = board.get().claudeMode === 'acceptEdits' ? 'acceptEdits' : 'auto';
  const pick = (next: string) => void saveWith(c.say, () => board.setClaudeMode(next));
  return (
    <>
      <section className="settings-section" aria-labelledby="canvas-head">
        <h3 className="group-head" id="canvas-head">Canvas</h3>
        <p className="quiet">Your Claude Code and Codex sessions from the last {board.get().days} days, grouped by folder, plus the tasks you start here.</p>
      </section>
      <section className="settings-section" aria-labelledby="claude-head">
        <h3 className="group-head" id="claude-head">Claude runs</h3>
        <div className="switch" role="radiogroup" aria-labelledby="claude-head">
          {([['acceptEdits', 'Edits only'], ['auto', 'Auto mode']] as const).map(([id, label]) => (
            <button key={id} type="button" role="radio" aria-checked={mode === id} className={mode === id ? 'on' : ''} onClick={() => pick(id)}>{label}</button>
          ))}
        </div>
        <p className="quiet small">{claudeModeLine(mode)}</p>
      </section>
      {hiddenSessions > 0 && (
        <section className="settings-section row" aria-label="Hidden sessions">
          <span>Hidden sessions <b>{hiddenSessions}</b></span><span className="grow" />
          <button type="button" className="mini" onClick={() => void saveWith(c.say, () => board.showSessions())}>Show all</button>
        </section>
      )}
      {hiddenFolders.length > 0 && (
        <section className="settings-section" aria-labelledby="folders-head">
          <div className="row"><h3 className="group-head" id="folders-head">Hidden folders</h3><span className="grow" />
            {hiddenFolders.length > 1 && <button type="button" className="mini" onClick={() => board.unhideAll()}>Show all</button>}
          </div>
          <ul className="plain-list">
            {hiddenFolders.map((f) => (
              <li key={f} className="row"><PathText path={f} className="grow" />
                <button type="button" className="mini" aria-label={`Show ${shortPath(f)}`} onClick={() => board.unhide(f)}>Show</button></li>
            ))}
          </ul>
        </section>
      )}
      <section className="settings-section" aria-labelledby="projects-head">
        <h3 className="group-head" id="projects-head">Projects</h3>
        <Toggle label="Analyse new projects" checked={analyse}
          line="When a folder is added, Claude reads it once and writes its Overview, Setup and skill ideas. Off: that happens the first time you select the folder card"
          onChange={(on) => {
            setAnalyse(on);
            save('autoAnalyse', on);
          }} />
      </section>
    </>
  );
}
