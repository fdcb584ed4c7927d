// LauncherView: the keyboard window. Type a name or alias and run it, or paste a link or a
// command and run it once or add it to the menu. The page reports its height so the window
// fits it.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { fitLauncher, hideLauncher, newConfigStore, onLauncherShown, runItem, setAlias } from '../../store/menuPage';
import { copyText, isPreviewPage, runOnce } from '../../store/pageStore';
import type { TrayConfig, TrayItem } from '../../client/types';
import { osFromUserAgent } from '../../rules/display';
import { type AddProposal, itemValue, launcherModel, moveSelection, onceItem, pasteRowEntry } from '../../rules/launcher';
import { type MenuEntry, recordRun } from '../../rules/menuSearch';
import { aliasOwner, aliasesInUse, cleanAlias, recognisePaste, suggestAlias } from '../../rules/paste';
import { runKey } from '../../rules/popover';
import { load, save } from '../../store/storage';
import { useStore } from '../../store/useStore';
import { SaveErrorNotice } from '../SaveErrorNotice';
import { AddToMenuForm } from './AddToMenuForm';
import { type AliasEdit, LauncherFooter } from './LauncherFooter';
import { LauncherList } from './LauncherList';
import { SearchBar } from './SearchBar';
import { useLauncherKeys } from './useLauncherKeys';

/** How long the copy confirmation stays before the launcher hides. */
const COPIED_MS = 1200;

export function LauncherView() {
  const preview = isPreviewPage();
  const os = osFromUserAgent(navigator.userAgent);
  const [configs] = useState(newConfigStore);
  const { config, error: loadError } = useStore(configs);
  const [query, setQuery] = useState('');
  const [pasted, setPasted] = useState(false);
  const [selected, setSelected] = useState(0);
  const [recent, setRecent] = useState(() => load('recent'));
  const [running, setRunning] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [proposal, setProposal] = useState<AddProposal | null>(null);
  const [aliasEdit, setAliasEdit] = useState<AliasEdit | null>(null);
  const panel = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const fromPaste = useRef(false);

  const items = config?.items ?? [];
  const model = useMemo(() => launcherModel(items, query, pasted, recent), [items, query, pasted, recent]);
  const result = model.paste ? null : model.results[selected] ?? null;
  const focusField = () => field.current?.focus();

  useEffect(() => {
    configs.start();
    void configs.load();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const off = onLauncherShown(() => {
      setRecent(load('recent'));
      setQuery('');
      setPasted(false);
      setError(null);
      setNote(null);
      setProposal(null);
      setAliasEdit(null);
      setSelected(0);
      clearTimeout(timer);
      timer = setTimeout(focusField, 30);
    });
    focusField();
    return () => {
      configs.stop();
      clearTimeout(timer);
      off();
    };
  }, [configs]);

  useEffect(() => setError(loadError), [loadError]);

  // The window takes the page's height; the add form replaces the content of the same element.
  // The height is also sent after every render: the page draws while its window is hidden, and a
  // hidden page observes no resize, so without it the window would open at its old size and
  // show bands the page has not painted until it fits.
  useLayoutEffect(() => {
    if (!preview && panel.current) void fitLauncher(panel.current.getBoundingClientRect().height);
  });
  useEffect(() => {
    const el = panel.current;
    if (!el || preview || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => void fitLauncher(el.getBoundingClientRect().height));
    observer.observe(el);
    return () => observer.disconnect();
  }, [preview]);

  useEffect(() => {
    document.getElementById(`ln-row-${selected}`)?.scrollIntoView({ block: 'nearest' });
  }, [selected, model.rowCount]);

  const hide = () => void hideLauncher();
  const remember = (item: TrayItem) => {
    const next = recordRun(load('recent'), item, Date.now());
    save('recent', next);
    setRecent(next);
  };

  const runEntry = async (entry: MenuEntry) => {
    setRunning(runKey(entry.path));
    setError(null);
    if (await runItem(entry.path, entry.item, (text) => setError(`${entry.item.title?.trim() || 'Item'} failed: ${text}`))) {
      remember(entry.item);
      hide();
    }
    setRunning(null);
  };

  const copyEntry = async (entry: MenuEntry) => {
    const value = itemValue(entry.item);
    if (!value) return;
    if (!(await copyText(value, (text) => setError(`Copy failed: ${text}`)))) return;
    setNote(entry.item.type === 'url' ? 'Link copied' : 'Command copied');
    // Long enough to read the confirmation before the window goes.
    setTimeout(hide, COPIED_MS);
  };

  const runPasteOnce = async () => {
    const p = model.proposal;
    if (!p) return;
    const item = onceItem(p);
    setRunning('once');
    setError(null);
    if (await runOnce(item, (text) => setError(`${p.kind === 'url' ? 'Could not open it' : 'Could not run it'}: ${text}`))) hide();
    setRunning(null);
  };

  const saved = async (next: TrayConfig, item: TrayItem, destination: string, andRun: boolean) => {
    configs.replace(next);
    setProposal(null);
    setPasted(false);
    setSelected(0);
    const alias = item.alias?.trim() ?? '';
    setQuery(alias || item.title || '');
    setNote(`Saved to ${destination}${alias ? ` as ${alias}` : ''}`);
    setTimeout(focusField, 0);
    if (!andRun) return;
    if (!(await runOnce(item, (text) => setError(`${item.type === 'url' ? 'Saved, but it did not open' : 'Saved, but it did not run'}: ${text}`)))) return;
    remember(item);
    hide();
  };

  const openAliasEditor = () => {
    if (!result) return;
    const title = result.item.title?.trim() || 'Untitled';
    setAliasEdit({ path: result.path, title, value: result.item.alias?.trim() || suggestAlias(title, aliasesInUse(items)) });
  };
  const aliasTaken = aliasEdit !== null && aliasOwner(model.entries, aliasEdit.value, aliasEdit.path) !== null;
  const closeAlias = () => {
    setAliasEdit(null);
    setError(null);
    focusField();
  };
  const saveAlias = async () => {
    if (!aliasEdit || aliasTaken) return;
    const value = aliasEdit.value.trim();
    const config = await setAlias(aliasEdit.path, value || null, setError);
    if (!config) return;
    configs.replace(config);
    setAliasEdit(null);
    setNote(value ? `Alias saved: ${value}` : 'Alias removed');
    focusField();
  };

  const activatePasteRow = (row: number) => {
    if (row === 0) setProposal(model.proposal);
    else if (row === 1) void runPasteOnce();
    else {
      const entry = pasteRowEntry(model, row);
      if (entry) void runEntry(entry);
    }
  };

  useLauncherKeys({
    os,
    form: proposal !== null,
    aliasEdit: aliasEdit !== null,
    onAliasClose: closeAlias,
    onAliasSave: () => void saveAlias(),
    onEscape: () => {
      // Escape starts afresh: an old error or note goes with the query.
      setError(null);
      setNote(null);
      if (!query) return hide();
      setQuery('');
      setPasted(false);
      setSelected(0);
    },
    onTab: () => {
      if (!model.completion) return;
      setQuery(model.q + model.completion);
      setSelected(0);
    },
    onMove: (step) => model.rowCount > 0 && setSelected((s) => moveSelection(s, model.rowCount, step)),
    onEnter: (mod, alt) => {
      if (model.paste) return mod ? void runPasteOnce() : activatePasteRow(selected);
      if (!result) return;
      if (alt) void copyEntry(result);
      else void runEntry(result);
    },
    onEditAlias: () => !model.paste && openAliasEditor(),
    onNumber: (n) => {
      const entry = model.paste ? null : model.results[n - 1];
      if (entry) void runEntry(entry);
    },
  });

  const onChange = (text: string) => {
    const wasPaste = fromPaste.current;
    fromPaste.current = false;
    setQuery(text);
    setPasted(wasPaste || (pasted && recognisePaste(text) !== null));
    setSelected(0);
    setNote(null);
    setError(null);
  };

  return (
    <div className="launcher-panel" ref={panel} data-testid="launcher">
      <SaveErrorNotice />
      {proposal ? (
        <AddToMenuForm proposal={proposal} items={items} entries={model.entries} os={os} terminal={config?.terminalApp ?? null}
          onCancel={() => { setProposal(null); setTimeout(focusField, 0); }} onSaved={(c, i, d, r) => void saved(c, i, d, r)} />
      ) : (
        <>
          <SearchBar field={field} query={query} model={model} pasteMode={model.paste !== null} preview={preview}
            onChange={onChange} onPaste={() => { fromPaste.current = true; }} />
          <LauncherList model={model} selected={selected} running={running} terminal={config?.terminalApp ?? null} os={os}
            onSelect={setSelected} onActivate={activatePasteRow} onRun={(e) => void runEntry(e)} />
          <LauncherFooter os={os} error={error} note={note} pasteKind={model.paste?.kind ?? null} completion={model.completion !== ''}
            emptyQuery={!query} selectedKind={result ? (result.item.type === 'url' ? 'url' : 'other') : null} aliasEdit={aliasEdit}
            aliasTaken={aliasTaken} onAliasChange={(v) => aliasEdit && setAliasEdit({ ...aliasEdit, value: cleanAlias(v) })}
            onAliasSave={() => void saveAlias()} onAliasCancel={closeAlias} onRunOnce={() => void runPasteOnce()}
            onAdd={() => setProposal(model.proposal)} onCopy={() => result && void copyEntry(result)} onAlias={openAliasEditor}
            onRun={() => result && void runEntry(result)} />
        </>
      )}
    </div>
  );
}
