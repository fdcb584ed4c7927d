// LauncherList: the rows under the field: the paste actions, the results split into alias and
// name matches, or the recent entries; or a line saying why there is nothing.
import { type Os, keyLabel } from '../../rules/display';
import type { LauncherModel } from '../../rules/launcher';
import type { MenuEntry, RankedEntry } from '../../rules/menuSearch';
import { runKey } from '../../rules/popover';
import { PasteRows } from './PasteRows';
import { ResultRow } from './ResultRow';

interface Props {
  model: LauncherModel;
  selected: number;
  running: string | null;
  terminal: string | null;
  os: Os;
  onSelect: (row: number) => void;
  onActivate: (row: number) => void;
  onRun: (entry: MenuEntry) => void;
}

export function LauncherList({ model, selected, running, terminal, os, onSelect, onActivate, onRun }: Props) {
  const now = Date.now();
  if (model.paste) {
    return <PasteRows model={model} selected={selected} runningOnce={running === 'once'} runningKey={running} terminal={terminal} os={os}
      now={now} onSelect={onSelect} onActivate={onActivate} />;
  }
  if (model.results.length === 0) {
    return (
      <p className="ln-empty quiet">
        {model.q ? `Nothing matches “${model.q}”.` : 'Type a name or alias, or paste a link or command to add it.'}
      </p>
    );
  }
  const rows = (list: RankedEntry[], first: number) => (
    <ul className="ln-list">
      {list.map((e, i) => {
        const row = first + i;
        return (
          <ResultRow key={runKey(e.path)} entry={e} row={row} number={row < 9 ? row + 1 : null} query={model.q} selected={row === selected}
            running={running === runKey(e.path)} detail={row === selected && model.q !== ''} now={now} os={os} onSelect={onSelect}
            onRun={() => onRun(e)} />
        );
      })}
    </ul>
  );
  const group = (title: string, small: string, list: RankedEntry[], first: number) =>
    list.length > 0 && (
      <div className="ln-group">
        <h3 className="ln-group-head">{title} <small>{small}</small></h3>
        {rows(list, first)}
      </div>
    );
  if (!model.q) {
    return <section className="ln-rows" aria-label="Recent">{group('Recent', 'last used first', model.results, 0)}</section>;
  }
  const alias = model.results.slice(0, model.aliasCount);
  const names = model.results.slice(model.aliasCount);
  return (
    <section className="ln-rows" aria-label="Results">
      {group('Alias', `full alias + ${keyLabel(['enter'], os)} runs it`, alias, 0)}
      {names.length > 0 && (
        <div className="ln-group">
          <h3 className="ln-group-head">Name matches</h3>
          {rows(names, model.aliasCount)}
        </div>
      )}
    </section>
  );
}
