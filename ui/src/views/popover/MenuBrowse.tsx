// MenuBrowse: what the popover shows without a query below the agent summary: the recent
// items, the link tiles and one level of the menu tree.
import type { TrayItem } from '../../client/types';
import type { MenuEntry } from '../../rules/menuSearch';
import { countItems } from '../../rules/menuSearch';
import { linkHost } from '../../rules/display';
import { linkTile, menuLevel, runKey } from '../../rules/popover';
import { countWords } from '../../rules/text';
import { Icon } from '../Icon';
import { Spinner } from '../Keys';
import { ItemRow, type RunMark } from './ItemRow';

interface Props {
  items: TrayItem[];
  entries: MenuEntry[];
  recent: MenuEntry[];
  links: MenuEntry[];
  menuPath: number[];
  runState: Record<string, RunMark>;
  /** Why each failed entry failed, by run key. */
  reasons: Record<string, string>;
  onRun: (entry: MenuEntry) => void;
  onOpen: (path: number[]) => void;
}

export function MenuBrowse({ items, entries, recent, links, menuPath, runState, reasons, onRun, onOpen }: Props) {
  const level = menuLevel(items, menuPath);
  const byPath = new Map(entries.map((e) => [runKey(e.path), e]));
  return (
    <>
      {recent.length > 0 && (
        <section aria-labelledby="pop-recent">
          <h2 className="pop-head" id="pop-recent">Recent</h2>
          <ul className="pop-list">
            {recent.map((e) => <ItemRow key={runKey(e.path)} entry={e} mark={runState[runKey(e.path)]} reason={reasons[runKey(e.path)]}
              onRun={() => onRun(e)} />)}
          </ul>
        </section>
      )}
      {links.length > 0 && (
        <section aria-labelledby="pop-links">
          <h2 className="pop-head" id="pop-links">Links</h2>
          <ul className="tiles">
            {links.map((e) => <LinkTileButton key={runKey(e.path)} entry={e} running={runState[runKey(e.path)] === 'run'} onRun={() => onRun(e)} />)}
          </ul>
        </section>
      )}
      <section aria-labelledby="pop-all" data-testid="menu-level">
        <div className="pop-head-row">
          {level.path.length > 0 && (
            <button type="button" className="icon-button" aria-label="Back" onClick={() => onOpen(level.path.slice(0, -1))}>
              <Icon name="back" size={14} />
            </button>
          )}
          <h2 className="pop-head" id="pop-all">{level.path.length ? `All items › ${level.titles.join(' › ')}` : 'All items'}</h2>
        </div>
        {level.items.length === 0 ? (
          <p className="quiet pop-empty">No items yet. Add links and commands in config.json.</p>
        ) : (
          <ul className="pop-list">
            {level.items.map((item, i) => {
              const path = [...level.path, i];
              if (item.type === 'separator') return <li key={i} className="pop-sep" aria-hidden="true" />;
              if (item.type === 'menu') return <FolderRow key={i} item={item} onOpen={() => onOpen(path)} />;
              const entry = byPath.get(runKey(path));
              return entry ? <ItemRow key={i} entry={entry} mark={runState[runKey(path)]} reason={reasons[runKey(path)]}
                onRun={() => onRun(entry)} /> : null;
            })}
          </ul>
        )}
      </section>
    </>
  );
}

function FolderRow({ item, onOpen }: { item: TrayItem; onOpen: () => void }) {
  return (
    <li>
      <button type="button" className="pop-row folder" onClick={onOpen} data-testid="folder-row">
        <span className="row-icon"><Icon name="folder" size={15} /></span>
        <span className="row-text">
          <span className="row-title">{item.title?.trim() || 'Menu'}</span>
          <span className="row-sub">{countWords(countItems(item.items ?? []), 'item')}</span>
        </span>
        <span className="mark"><Icon name="chev" size={12} /></span>
      </button>
    </li>
  );
}

function LinkTileButton({ entry, running, onRun }: { entry: MenuEntry; running: boolean; onRun: () => void }) {
  const url = entry.item.url ?? '';
  const tile = linkTile(url);
  const caption = entry.item.title?.trim() || linkHost(url);
  return (
    <li>
      <button type="button" className="tile" title={`${entry.item.title ?? ''}\n${url}`} onClick={onRun}>
        <span className="tile-square" style={{ background: tile.colour, color: tile.ink }} aria-hidden="true">{running ? <Spinner /> : tile.initials}</span>
        <span className="tile-caption">{caption}</span>
      </button>
    </li>
  );
}
