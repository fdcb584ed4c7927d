// MenuPage: the menu the tray icon's popover and the launcher show, where it comes from, and
// the buttons to edit, reveal, reload or import it. A click on an item runs it.
import { useEffect, useState } from 'react';
import { importHarborkit2, newConfigStore, openMenuFile, reloadMenu, revealMenuFile, runItem } from '../../store/menuPage';
import type { TrayItem } from '../../client/types';
import { linkHost, osFromUserAgent, revealLabel } from '../../rules/display';
import { countItems } from '../../rules/menuSearch';
import { runResultText } from '../../rules/paste';
import { sourceChip } from '../../rules/settings';
import { isPreviewPage } from '../../store/pageStore';
import { useStore } from '../../store/useStore';
import { Icon, itemIcon } from '../Icon';
import { sayError } from '../../store/settingsStore';
import { type SettingsContext } from './settingsParts';
import { PathText } from '../PathText';

export function MenuPage(c: SettingsContext) {
  const os = osFromUserAgent(navigator.userAgent);
  const [store] = useState(newConfigStore);
  useEffect(() => {
    store.start();
    void store.load();
    return () => store.stop();
  }, [store]);
  const { config, error } = useStore(store);
  if (!config) return <p className="quiet">{error ?? 'Loading the menu…'}</p>;

  const reload = async () => {
    const next = await reloadMenu(sayError(c.say));
    if (!next) return;
    store.replace(next);
    if (next.error) c.say('config.json has an error', 'error');
    else c.say('Menu reloaded');
  };
  const importOld = async () => {
    const next = await importHarborkit2(sayError(c.say));
    if (!next) return;
    store.replace(next);
    c.say(`Imported ${countItems(next.items)} items from Harborkit 2`);
  };
  const run = async (item: TrayItem, path: number[]) => {
    const done = await runItem(path, undefined, sayError(c.say));
    // The preview only pretends to run the item, and says so.
    if (done) c.say(runResultText(item, config.terminalApp, os) + (isPreviewPage() ? ' (sample)' : ''));
  };
  return (
    <>
      <section className="settings-section" aria-label="Menu source">
        <div className="row wrap">
          <h3 className="group-head">{os === 'mac' ? 'Menu bar' : 'Tray menu'}</h3>
          <span className="tag-chip">{sourceChip(config.source)}</span>
          <PathText path={config.path} className="quiet" />
          <span className="grow" />
          <button type="button" className="mini" onClick={() => void openMenuFile(sayError(c.say))}>Edit</button>
          <button type="button" className="mini" onClick={() => void revealMenuFile(sayError(c.say))}>{revealLabel(os)}</button>
          <button type="button" className="mini" onClick={() => void reload()}>Reload</button>
        </div>
        {config.error && <p className="callout bad" role="alert">config.json could not be read. The menu keeps the last good version. {config.error}</p>}
      </section>
      <section className="settings-section" aria-label="Menu items">
        <p className="quiet">{os === 'mac' ? 'This is what the menu bar popover shows. Click an item to run it.' : "This is what the tray icon's popover shows. Click an item to run it."}</p>
        {config.items.length === 0 ? <p className="quiet">No items yet. Edit config.json to add links and commands.</p> : <MenuTree items={config.items} path={[]} top onRun={run} />}
      </section>
      {config.harborkit2 && (
        <section className="settings-section" aria-label="Import">
          <button type="button" className="mini" onClick={() => void importOld()}>Import from Harborkit 2 ({config.harborkit2.items} items)</button>
          <p className="quiet small">Replaces the current items. The old config.json is kept as a backup next to it.</p>
        </section>
      )}
    </>
  );
}

function MenuTree({ items, path, top, onRun }: { items: TrayItem[]; path: number[]; top: boolean; onRun: (item: TrayItem, path: number[]) => void }) {
  return (
    <ul className="menu-tree">
      {items.map((item, i) => {
        const at = [...path, i];
        if (item.type === 'separator') return <li key={i} className="menu-sep" aria-hidden="true" />;
        if (item.type === 'menu') {
          return (
            <li key={i}>
              <details open={top}>
                <summary><Icon name="folder" /> {item.title || 'Menu'} <span className="quiet small">{countItems(item.items ?? [])}</span></summary>
                <MenuTree items={item.items ?? []} path={at} top={false} onRun={onRun} />
              </details>
            </li>
          );
        }
        const target = item.type === 'url' ? item.url ?? '' : item.command ?? '';
        return (
          <li key={i}>
            <button type="button" className="menu-item-row" title={target} onClick={() => onRun(item, at)}>
              <Icon name={itemIcon(item.type)} /> <span>{item.title || 'Untitled'}</span>
              <span className="quiet mono small">{item.type === 'url' ? linkHost(target) : target}</span>
            </button>
          </li>
        );
      })}
    </ul>
  );
}
