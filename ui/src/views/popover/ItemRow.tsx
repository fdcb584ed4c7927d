// ItemRow: one runnable menu item in the popover, with its run state on the right and, after a
// failed run, the reason below it in full.
import type { MenuEntry } from '../../rules/menuSearch';
import { linkHost } from '../../rules/display';
import { itemValue } from '../../rules/launcher';
import { Icon, itemIcon } from '../Icon';
import { Kbd, Spinner } from '../Keys';

import type { RunMark } from '../../store/runMarks';

export type { RunMark };

function RunState({ mark, url }: { mark: RunMark | undefined; url: boolean }) {
  if (mark === 'run') return <Spinner />;
  if (mark === 'ok') return <span className="mark ok"><Icon name="check" size={14} title="Done" /></span>;
  if (mark === 'err') return <span className="mark err"><Icon name="alert" size={14} title="Failed" /></span>;
  return <span className="mark"><Icon name={url ? 'chev' : 'play'} size={12} /></span>;
}

interface Props {
  entry: MenuEntry;
  mark?: RunMark;
  /** Why the last run failed; shown while the failure mark stays. */
  reason?: string;
  selected?: boolean;
  onRun: () => void;
}

export function ItemRow({ entry, mark, reason, selected, onRun }: Props) {
  const { item } = entry;
  const alias = item.alias?.trim();
  const value = itemValue(item);
  return (
    <li>
      <button type="button" className={`pop-row${selected ? ' selected' : ''}`} title={value} onClick={onRun} aria-current={selected || undefined}
        data-testid="item-row">
        <span className="row-icon"><Icon name={itemIcon(item.type)} size={15} /></span>
        <span className="row-text">
          <span className="row-title"><span className="row-name">{item.title?.trim() || 'Untitled'}</span>{alias && <Kbd className="alias">{alias}</Kbd>}</span>
          {entry.crumb.length > 0 && <span className="row-sub">{entry.crumb.join(' › ')}</span>}
          <span className="row-sub mono">{item.type === 'url' ? linkHost(item.url ?? '') : item.command ?? ''}</span>
        </span>
        <RunState mark={mark} url={item.type === 'url'} />
      </button>
      {mark === 'err' && reason && <p className="row-error" role="alert" data-testid="item-failure">{reason}</p>}
    </li>
  );
}
