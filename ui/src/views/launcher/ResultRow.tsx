// ResultRow: one menu entry in the launcher's list, with the query marked where it matched,
// its last run, its alias and, while selected during a search, its full value.
import type { RankedEntry } from '../../rules/menuSearch';
import { type Os, linkHost, relativeTime } from '../../rules/display';
import { itemValue, modCap } from '../../rules/launcher';
import { shortBrowserName } from '../../rules/paste';
import { Icon, itemIcon } from '../Icon';
import { Kbd, Spinner } from '../Keys';

interface Props {
  entry: RankedEntry;
  row: number;
  /** Its number for mod+1…9, or null for rows that carry none. */
  number: number | null;
  query: string;
  selected: boolean;
  running: boolean;
  detail: boolean;
  now: number;
  os: Os;
  onSelect: (row: number) => void;
  onRun: () => void;
}

/** The text split around the first occurrence of the query, ignoring case. */
function marked(text: string, query: string) {
  const at = query ? text.toLowerCase().indexOf(query.toLowerCase()) : -1;
  if (at < 0) return <>{text}</>;
  return <>{text.slice(0, at)}<mark>{text.slice(at, at + query.length)}</mark>{text.slice(at + query.length)}</>;
}

function aliasCap(alias: string, query: string, onAlias: boolean) {
  const at = onAlias && query ? alias.toLowerCase().indexOf(query.toLowerCase()) : -1;
  if (at < 0) return <kbd className="kbd alias">{alias}</kbd>;
  return <kbd className="kbd alias">{alias.slice(0, at)}<b>{alias.slice(at, at + query.length)}</b>{alias.slice(at + query.length)}</kbd>;
}

export function ResultRow({ entry, row, number, query, selected, running, detail, now, os, onSelect, onRun }: Props) {
  const { item } = entry;
  const title = item.title?.trim() || 'Untitled';
  const alias = item.alias?.trim() ?? '';
  const onAlias = entry.score >= 5 || entry.score === 2;
  const value = itemValue(item);
  const sub = entry.crumb.length ? entry.crumb.join(' › ') : item.type === 'url' ? linkHost(item.url ?? '') : item.command ?? '';
  const when = query && entry.at > 0 ? relativeTime(entry.at, now) : '';
  return (
    <li>
      <button type="button" id={`ln-row-${row}`} className={`ln-row${selected ? ' selected' : ''}`} title={value} tabIndex={-1}
        aria-current={selected || undefined} onMouseEnter={() => onSelect(row)} onClick={onRun} data-testid="result-row">
        <span className="ln-tile"><Icon name={itemIcon(item.type)} size={16} /></span>
        <span className="row-text">
          <span className="row-title"><span className="title-text">{onAlias ? title : marked(title, query)}</span></span>
          <span className="row-sub">
            {sub}
            {when && <span className="when"><Icon name="clock" size={11} /> {when}</span>}
          </span>
          {detail && (
            <span className="ln-detail mono">
              {item.type === 'url' ? (
                <>{item.url}{item.browserName?.trim() && <span className="tag">{shortBrowserName(item.browserName)}</span>}</>
              ) : (
                <>$ {item.command}{item.type === 'script' && <span className="tag">silent</span>}</>
              )}
            </span>
          )}
        </span>
        {alias && aliasCap(alias, query, onAlias)}
        <span className="ln-key">{running ? <Spinner /> : selected ? <Kbd>↵</Kbd> : number !== null ? <Kbd>{modCap(os, 'mod', String(number))}</Kbd> : null}</span>
      </button>
    </li>
  );
}
