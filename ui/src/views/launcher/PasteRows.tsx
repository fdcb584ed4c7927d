// PasteRows: what the launcher offers for a pasted link or command: the detection banner, the
// two actions, and the entries of the menu that already hold it or the same site.
import type { Os } from '../../rules/display';
import { linkHost, terminalName } from '../../rules/display';
import { type LauncherModel, modCap } from '../../rules/launcher';
import type { MenuEntry } from '../../rules/menuSearch';
import { Icon } from '../Icon';
import { Kbd, Spinner } from '../Keys';
import { ResultRow } from './ResultRow';

interface Props {
  model: LauncherModel;
  selected: number;
  runningOnce: boolean;
  runningKey: string | null;
  terminal: string | null;
  os: Os;
  now: number;
  onSelect: (row: number) => void;
  onActivate: (row: number) => void;
}

export function PasteRows({ model, selected, runningOnce, runningKey, terminal, os, now, onSelect, onActivate }: Props) {
  const paste = model.paste!;
  const link = paste.kind === 'url';
  const shown = link ? paste.value.replace(/^https?:\/\//i, '') : paste.value;
  const actions = [
    {
      title: model.known.length ? 'Add to menu anyway…' : 'Add to menu…',
      sub: link ? 'Pick its title, alias, browser and folder' : 'Pick its title, alias, how it runs and its folder',
      cap: '↵', icon: 'plus' as const, busy: false,
    },
    {
      title: link ? 'Open once' : 'Run once',
      sub: link ? 'In your default browser, nothing gets saved' : `In ${terminalName(os, terminal)}, nothing gets saved`,
      cap: modCap(os, 'mod', '↵'), icon: 'play' as const, busy: runningOnce,
    },
  ];
  const group = (title: string, small: string | null, entries: MenuEntry[], first: number) =>
    entries.length > 0 && (
      <div className="ln-group">
        <h3 className="ln-group-head">{title}{small && <small> {small}</small>}</h3>
        <ul className="ln-list">
          {entries.map((e, i) => (
            <ResultRow key={e.path.join('.')} entry={{ ...e, score: 0, at: -1 }} row={first + i} number={null} query="" selected={selected === first + i}
              running={runningKey === e.path.join('.')} detail={false} now={now} os={os} onSelect={onSelect} onRun={() => onActivate(first + i)} />
          ))}
        </ul>
      </div>
    );

  return (
    <>
      <div className="ln-banner" data-testid="paste-banner">
        <Icon name={link ? 'link' : 'term'} size={15} />
        <strong>{link ? 'Link detected' : 'Command detected'}</strong>
        {link && <span className="quiet">{linkHost(paste.value)}</span>}
        <code className="ln-value">{shown}</code>
        <span className={`tag${model.known.length ? ' warn' : ''}`}>{model.known.length ? 'Already in your menu' : 'Not in your menu yet'}</span>
      </div>
      <section className="ln-rows" aria-label="What to do with it">
        <div className="ln-group">
          <h3 className="ln-group-head">Actions</h3>
          <ul className="ln-list">
            {actions.map((a, row) => (
              <li key={row}>
                <button type="button" id={`ln-row-${row}`} tabIndex={-1} className={`ln-row${selected === row ? ' selected' : ''}`}
                  onMouseEnter={() => onSelect(row)} onClick={() => onActivate(row)} data-testid="action-row">
                  <span className="ln-tile"><Icon name={a.icon} size={16} /></span>
                  <span className="row-text"><span className="row-title">{a.title}</span><span className="row-sub">{a.sub}</span></span>
                  <span className="ln-key">{a.busy ? <Spinner /> : <Kbd>{a.cap}</Kbd>}</span>
                </button>
              </li>
            ))}
          </ul>
        </div>
        {group('Already in your menu', null, model.known, 2)}
        {group('Same site in your menu', 'avoid duplicates', model.sameSite, 2 + model.known.length)}
      </section>
    </>
  );
}
