// FolderTree: where a new item goes: the top level, the menu's folders (sub-folders only
// under expanded ones) and a field for a new folder.
import { useEffect, useRef } from 'react';
import type { MenuFolder } from '../../rules/menuSearch';
import { Icon } from '../Icon';

interface Props {
  folders: MenuFolder[];
  parent: number[];
  expanded: ReadonlySet<string>;
  folder: string | null;
  where: string;
  onTop: () => void;
  onPick: (folder: MenuFolder) => void;
  onFolder: (name: string | null) => void;
}

const same = (a: number[], b: number[]) => a.length === b.length && a.every((x, i) => x === b[i]);

export function FolderTree({ folders, parent, expanded, folder, where, onTop, onPick, onFolder }: Props) {
  const name = useRef<HTMLInputElement>(null);
  const asking = folder !== null;
  useEffect(() => {
    if (asking) name.current?.focus();
  }, [asking]);

  const rows: React.ReactNode[] = [];
  const walk = (list: MenuFolder[], depth: number) => {
    for (const f of list) {
      const chosen = same(f.path, parent);
      const open = expanded.has(f.path.join('.'));
      rows.push(
        <li key={f.path.join('.')}>
          <button type="button" className={`tree-row${chosen ? ' chosen' : ''}`} style={{ paddingLeft: 8 + 18 * depth }} aria-pressed={chosen}
            aria-expanded={f.children.length ? open : undefined} onClick={() => onPick(f)}>
            <span className="tree-mark" aria-hidden="true">{f.children.length ? <Icon name={open ? 'down' : 'chev'} size={11} /> : null}</span>
            <Icon name="folder" size={13} />
            <span className="tree-title">{f.title}</span>
            {chosen ? <Icon name="check" size={13} title="Chosen" /> : <span className="quiet">{f.count}</span>}
          </button>
        </li>,
      );
      if (open) walk(f.children, depth + 1);
    }
  };
  walk(folders, 0);
  const top = parent.length === 0;

  return (
    <div className="tree" role="group" aria-labelledby="add-where">
      <h3 className="add-label" id="add-where">Where</h3>
      <ul className="tree-list">
        <li>
          <button type="button" className={`tree-row${top ? ' chosen' : ''}`} style={{ paddingLeft: 8 }} aria-pressed={top} onClick={onTop}>
            <span className="tree-mark" aria-hidden="true" />
            <Icon name="home" size={13} />
            <span className="tree-title">Top level</span>
            {top ? <Icon name="check" size={13} title="Chosen" /> : <span className="quiet">menu root</span>}
          </button>
        </li>
        {rows}
      </ul>
      {asking ? (
        <div className="tree-new">
          <input ref={name} value={folder} placeholder={`New folder in ${where}`} aria-label="New folder name" spellCheck={false}
            onChange={(e) => onFolder(e.target.value)} />
          <button type="button" className="icon-button" aria-label="Cancel the new folder" onClick={() => onFolder(null)}>
            <Icon name="close" size={12} />
          </button>
        </div>
      ) : (
        <button type="button" className="tree-row new" onClick={() => onFolder('')}><Icon name="plus" size={13} /> New folder…</button>
      )}
    </div>
  );
}
