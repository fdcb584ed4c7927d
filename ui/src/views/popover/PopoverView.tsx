// PopoverView: the window under the tray icon: the agent summary, the user's menu to browse
// and search, and a footer with the status of the last action.
import { useEffect, useMemo, useRef, useState } from 'react';
import type { AgentId, TrayConfig } from '../../client/types';
import { agentName, keyLabel, osFromUserAgent } from '../../rules/display';
import { type MenuEntry, flattenMenu, rankMenu, recentEntries, recordRun } from '../../rules/menuSearch';
import { runResultText } from '../../rules/paste';
import { POPOVER_RESULTS, RECENT_ROWS, RUN_MARK_MS, linkEntries, menuLevel, runKey } from '../../rules/popover';
import { moveSelection } from '../../rules/launcher';
import { cutText } from '../../rules/text';
import { newPageBoard } from '../../store/boardPage';
import { SaveErrorNotice } from '../SaveErrorNotice';
import { focusTask, hidePopover, importHarborkit2, newConfigStore, onPopoverShown, openMenuFile, quitApp, reloadMenu, revealMenuFile, runItem, showCanvas } from '../../store/menuPage';
import { isPreviewPage, pageWindow } from '../../store/pageStore';
import { createRunMarks } from '../../store/runMarks';
import { newShortcutsStore } from '../../store/settingsStore';
import { load, save } from '../../store/storage';
import { useStore } from '../../store/useStore';
import { shortcutProblems } from '../../rules/display';
import { Icon } from '../Icon';
import { AgentsSummary } from './AgentsSummary';
import { ItemRow } from './ItemRow';
import { MenuBrowse } from './MenuBrowse';
import { PopoverFooter, type Status } from './PopoverFooter';
import { usePopoverKeys } from './usePopoverKeys';

export function PopoverView() {
  const preview = isPreviewPage();
  const os = osFromUserAgent(navigator.userAgent);
  const [configs] = useState(newConfigStore);
  const [board] = useState(newPageBoard);
  const [shortcuts] = useState(newShortcutsStore);
  const { config, error: loadError } = useStore(configs);
  const keys = useStore(shortcuts);
  const [query, setQuery] = useState('');
  const [menuPath, setMenuPath] = useState<number[]>([]);
  const [selected, setSelected] = useState(0);
  const [marks] = useState(() => createRunMarks(RUN_MARK_MS));
  const runState = useStore(marks);
  const reasons = marks.reasons();
  const [recent, setRecent] = useState(() => load('recent'));
  const [status, setStatus] = useState<Status | null>(null);
  const [gearOpen, setGearOpen] = useState(false);
  const search = useRef<HTMLInputElement>(null);

  const items = config?.items ?? [];
  const entries = useMemo(() => flattenMenu(items), [items]);
  const q = query.trim().toLowerCase();
  const results = useMemo(() => rankMenu(entries, q, recent, POPOVER_RESULTS), [entries, q, recent]);
  const recentRows = useMemo(() => recentEntries(entries, recent).slice(0, RECENT_ROWS), [entries, recent]);
  const links = useMemo(() => linkEntries(entries), [entries]);
  const fail = (text: string) => setStatus({ text, tone: 'err' });

  useEffect(() => {
    configs.start();
    void configs.load();
    const stopBoard = board.start();
    shortcuts.start();
    void shortcuts.load();
    let focusTimer: ReturnType<typeof setTimeout> | undefined;
    const offShown = onPopoverShown(() => {
      // The popover hears no change events while hidden, so it asks again each time it shows.
      board.reload();
      setRecent(load('recent'));
      setQuery('');
      setMenuPath([]);
      setGearOpen(false);
      setSelected(0);
      // A failure's reason stays until the popover closes; it opens again without it.
      marks.clear();
      clearTimeout(focusTimer);
      focusTimer = setTimeout(() => search.current?.focus(), 30);
    });
    search.current?.focus();
    return () => {
      configs.stop();
      stopBoard();
      shortcuts.stop();
      offShown();
      clearTimeout(focusTimer);
      marks.stop();
    };
  }, [configs, board, shortcuts, marks]);

  useEffect(() => {
    if (loadError) fail(loadError);
  }, [loadError]);

  const run = async (entry: MenuEntry) => {
    const key = runKey(entry.path);
    marks.started(key);
    const failed = (text: string) => {
      marks.settled(key, false, text);
      fail(`${entry.item.title?.trim() || 'Item'} failed: ${text}`);
    };
    if (!(await runItem(entry.path, entry.item, failed))) return;
    marks.settled(key, true);
    setStatus({ text: runResultText(entry.item, config?.terminalApp ?? null, os) + (preview ? ' (sample)' : ''), tone: 'ok' });
    const next = recordRun(load('recent'), entry.item, Date.now());
    save('recent', next);
    setRecent(next);
  };

  const level = menuLevel(items, menuPath);
  usePopoverKeys({
    onEscape: () => {
      if (gearOpen) return setGearOpen(false);
      if (query) return setQuery('');
      if (level.path.length) return setMenuPath(level.path.slice(0, -1));
      void hidePopover(fail);
    },
    onMove: (step) => results.length > 0 && setSelected((s) => moveSelection(s, results.length, step)),
    onEnter: () => {
      const entry = results[selected];
      if (!entry) return false;
      void run(entry);
      return true;
    },
  });

  const canvas = () => void showCanvas(fail);
  const focusCard = (id: string) => void focusTask(id, fail);
  const started = (agent: AgentId, text: string, project: string) =>
    setStatus({ text: `${agentName(agent)} is planning “${cutText(text, 36)}” in ${project}`, tone: 'ok' });
  const action = (which: 'open' | 'reveal' | 'reload' | 'import' | 'quit') => {
    const replaced = (text: string) => (c: TrayConfig | undefined) => {
      if (!c) return;
      configs.replace(c);
      setStatus({ text, tone: 'ok' });
    };
    const calls = {
      open: () => openMenuFile(fail),
      reveal: () => revealMenuFile(fail),
      reload: () => reloadMenu(fail).then(replaced('Menu reloaded')),
      import: () => importHarborkit2(fail).then(replaced('Imported from Harborkit 2')),
      quit: () => quitApp(fail),
    };
    void calls[which]();
  };
  // The browser host has no global keys: neither their problems nor their labels apply there.
  const browser = pageWindow().kind === 'browser';
  const problems = browser ? [] : shortcutProblems(keys);

  return (
    <div className="popover-panel">
      <div className="pop-search">
        <Icon name="search" size={15} />
        <input ref={search} data-search="" value={query} placeholder="Search links and commands" aria-label="Search links and commands" spellCheck={false}
          autoComplete="off" onChange={(e) => { setQuery(e.target.value); setSelected(0); }} />
        {preview && <span className="badge">Sample</span>}
      </div>
      <div className="pop-body">
        <SaveErrorNotice />
        {config?.error && (
          <div className="callout" role="alert">
            <span>config.json has an error, showing the last good menu.</span>
            <button type="button" className="button small" onClick={() => action('open')}>Edit</button>
          </div>
        )}
        {q ? (
          <section aria-labelledby="pop-results">
            <h2 className="pop-head" id="pop-results">Results</h2>
            {results.length ? (
              <ul className="pop-list">
                {results.map((e, i) => (
                  <ItemRow key={runKey(e.path)} entry={e} mark={runState[runKey(e.path)]} reason={reasons[runKey(e.path)]} selected={i === selected}
                    onRun={() => void run(e)} />
                ))}
              </ul>
            ) : (
              <p className="quiet pop-empty">Nothing matches “{query.trim()}”.</p>
            )}
          </section>
        ) : (
          <>
            <AgentsSummary store={board} now={Date.now()} onFocusCard={focusCard} onCanvas={canvas} onStarted={started} onFail={fail} />
            <MenuBrowse items={items} entries={entries} recent={recentRows} links={links} menuPath={menuPath} runState={runState} reasons={reasons}
              onRun={(e) => void run(e)} onOpen={setMenuPath} />
          </>
        )}
      </div>
      {problems.length > 0 && (
        <div className="pop-problems" data-testid="shortcut-status">
          {problems.map((p) => <p key={p.action} className="error-line"><strong>{p.action}:</strong> {p.problem}</p>)}
          <button type="button" className="button small" onClick={() => void shortcuts.retry()}>Try again</button>
        </div>
      )}
      <PopoverFooter status={status} count={entries.length} canvasKey={browser ? null : keys?.canvas.label || keyLabel(['alt', 'shift', 'D'], os)}
        gearOpen={gearOpen} config={config} os={os} onGear={setGearOpen} onCanvas={canvas} onAction={action} />
    </div>
  );
}
