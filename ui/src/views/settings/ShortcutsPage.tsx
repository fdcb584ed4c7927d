// ShortcutsPage: the guides, the global shortcuts with their presets and problems, and the
// window's own keys.
import { useEffect, useState } from 'react';
import { newShortcutsStore } from '../../store/settingsStore';
import type { ShortcutState, Shortcuts } from '../../client/types';
import { keyLabel, osFromUserAgent } from '../../rules/display';
import { checkedPreset, defaultKeyLabels, SHORTCUT_ROWS, shortcutLine } from '../../rules/settings';
import { pageWindow } from '../../store/pageStore';
import { useStore } from '../../store/useStore';
import { attempt as saveWith } from '../../store/settingsStore';
import { type SettingsContext } from './settingsParts';

export const BROWSER_SHORTCUTS =
  'Global shortcuts need the desktop app: a browser tab cannot take keys from other apps. A key picked here is kept for when Harborkit runs on a desktop.';

const hasProblem = (s: Shortcuts | null) => !!s && ((s.canvas.on && !!s.canvas.problem) || (s.launcher.on && !!s.launcher.problem));

export function ShortcutsPage(c: SettingsContext) {
  const os = osFromUserAgent(navigator.userAgent);
  const [store] = useState(newShortcutsStore);
  useEffect(() => {
    store.start();
    void store.load();
    return () => store.stop();
  }, [store]);
  const shortcuts = useStore(store);
  // A browser tab cannot take keys from other apps, so there a retry could never help.
  const browser = pageWindow().kind === 'browser';
  const [busy, setBusy] = useState<'canvas' | 'launcher' | 'retry' | null>(null);

  const show = (next: Shortcuts | undefined, before: Shortcuts | null) => {
    if (!next) return;
    store.replace(next);
    if (hasProblem(before) && !hasProblem(next)) c.say('Shortcuts work now');
  };
  const retry = async (quiet: boolean) => {
    const before = store.get();
    if (!quiet) setBusy('retry');
    const next = await c.settings.retryShortcuts(c.say, quiet);
    show(next, before);
    if (!quiet) setBusy(null);
  };
  // While a key has a problem, each return to the window tries again quietly.
  useEffect(() => {
    if (browser || !hasProblem(shortcuts)) return;
    const on = () => void retry(true);
    window.addEventListener('focus', on);
    return () => window.removeEventListener('focus', on);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [shortcuts]);

  const d = defaultKeyLabels(os);
  const canvasLabel = shortcuts?.canvas.label || d.canvas;
  const launcherOn = shortcuts ? shortcuts.launcher.on : true;
  const keys: [string, string][] = [
    ...(browser ? [] : [[canvasLabel, 'Show or hide this window'] as [string, string]]),
    ...(launcherOn && !browser ? [[shortcuts?.launcher.label || d.launcher, 'Open the launcher'] as [string, string]] : []),
    [keyLabel(['mod', 'K'], os), `Search tasks, ${keyLabel(['enter'], os)} jumps to the first match`],
    ['N', 'New task'],
    ['[ ]', 'Hide or show the left and the right panel'],
    ['+ −', `Zoom, ${keyLabel(['shift', '1'], os)} fits, Space-drag pans`],
  ];
  return (
    <>
      <section className="settings-section" aria-labelledby="start-head">
        <h3 className="group-head" id="start-head">Getting started</h3>
        <p className="quiet">The welcome slides show what Harborkit does and install Claude Code or Codex if one is missing. The tour points at each part of this window.</p>
        <div className="row">
          <button type="button" className="mini" onClick={c.onSlides}>Welcome slides</button>
          <button type="button" className="mini" onClick={c.onTour}>Tour of this window</button>
        </div>
      </section>
      <section className="settings-section" id="global-shortcuts" aria-labelledby="global-head">
        <h3 className="group-head" id="global-head">Global shortcuts</h3>
        {browser ? <p className="callout" data-testid="shortcuts-browser">{BROWSER_SHORTCUTS}</p>
          : <p className="quiet">These keys work from any app. If one is already taken by another app, pick a different one.</p>}
        {shortcuts ? (['canvas', 'launcher'] as const).map((which) => (
          <ShortcutRow key={which} which={which} state={shortcuts[which]} busy={busy !== null} pending={busy === which} browser={browser}
            onPick={async (shortcut) => {
              setBusy(which);
              const before = store.get();
              const next = await saveWith(c.say, () => store.pick(which, shortcut));
              if (next && hasProblem(before) && !hasProblem(next)) c.say('Shortcuts work now');
              setBusy(null);
            }}
            onOpen={() => c.settings.openPowerToysSettings(c.say)}
            onRetry={() => void retry(false)} />
        )) : <p className="quiet">Reading the shortcuts…</p>}
      </section>
      <section className="settings-section" aria-labelledby="keys-head">
        <h3 className="group-head" id="keys-head">Shortcuts</h3>
        <dl className="key-list">
          {keys.map(([k, meaning]) => (
            <div key={meaning} className="row"><dt><kbd>{k}</kbd></dt><dd>{meaning}</dd></div>
          ))}
        </dl>
      </section>
    </>
  );
}

function ShortcutRow({ which, state, busy, pending, browser, onPick, onOpen, onRetry }: {
  which: 'canvas' | 'launcher'; state: ShortcutState; busy: boolean; pending: boolean; browser: boolean;
  onPick: (shortcut: string) => void; onOpen: () => void; onRetry: () => void;
}) {
  const title = SHORTCUT_ROWS[which].title;
  const checked = checkedPreset(state);
  // A problem shows even while the key is off: without the shortcut service none can be on.
  // In the browser the section says once why no key works, and a key chosen here is kept for
  // the desktop app.
  const bad = !!state.problem && !browser;
  return (
    <div className="shortcut-row">
      <div className="row">
        <b>{title}</b>
        {state.on && <kbd className={pending ? 'pending' : bad ? 'bad' : ''}>{state.label}</kbd>}
        {pending && <span className="quiet small" role="status">Setting the key…</span>}
      </div>
      <div className="switch" role="radiogroup" aria-label={title} aria-busy={pending}>
        {state.presets.map((p) => (
          <button key={p.shortcut} type="button" role="radio" aria-checked={checked?.shortcut === p.shortcut} className={checked?.shortcut === p.shortcut ? 'on' : ''}
            disabled={busy} onClick={() => onPick(p.shortcut)}>{p.label}</button>
        ))}
      </div>
      <p className="quiet small">{shortcutLine(which, state)}</p>
      {bad && (
        <div className="callout bad" role="alert">
          {state.problem}
          <div className="row">
            {state.takenBy && <button type="button" className="mini" onClick={onOpen}>Open {state.takenBy} settings</button>}
            <button type="button" className="mini" disabled={busy} onClick={onRetry}>Try again</button>
          </div>
        </div>
      )}
    </div>
  );
}
