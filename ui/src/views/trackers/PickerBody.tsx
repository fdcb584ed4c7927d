// PickerBody: the picker's filters, search, list and preview, or how to connect a tracker when
// the chosen one is not connected.
import type { RefObject } from 'react';
import type { Ticket, TicketList } from '../../client/types';
import { noMatchLine, type PickerFilters, type PickerSource, sprintWord } from '../../rules/ticketPicker';
import { TOKEN_HOME, trackerName } from '../../rules/tickets';
import type { CacheEntry, TrackerStore } from '../../store/trackerStore';
import { PickerRows, type PickerRowsProps } from './PickerRows';
import { TicketPreview } from './TicketPreview';

export interface PickerBodyProps extends Omit<PickerRowsProps, 'rows'> {
  store: TrackerStore;
  source: PickerSource | null;
  folderName: string;
  list: CacheEntry<TicketList>;
  rows: Ticket[];
  filters: PickerFilters;
  setFilters: (f: Partial<PickerFilters>) => void;
  searchEl: RefObject<HTMLInputElement | null>;
  preview: Ticket | null;
  previewCard: { title: string; show: () => void } | null;
  onConnect: () => void;
}

const CONNECT_TEXTS = {
  jira: `Add your Jira site, email and an API token in Settings › Trackers. The token stays in ${TOKEN_HOME.place}.`,
  ado: `Add your organization URL and a personal access token in Settings › Trackers. The token stays in ${TOKEN_HOME.place}.`,
  none: 'Connect Jira or Azure DevOps in Settings › Trackers, then pick a project for this folder.',
};

export function PickerBody(p: PickerBodyProps) {
  const { source, filters: f, list } = p;
  if (!source?.account) {
    const tracker = source ? trackerName(source.kind) : null;
    return (
      <div className="picker-off">
        <h3>{tracker ? `${tracker} is not connected` : `No tracker for ${p.folderName}`}</h3>
        <p className="quiet">{CONNECT_TEXTS[source?.kind ?? 'none']}</p>
        <button type="button" className="cta" onClick={p.onConnect}>{tracker ? `Connect ${tracker}` : 'Open Settings › Trackers'}</button>
      </div>
    );
  }
  const check = (label: string, on: boolean, set: (on: boolean) => void) => (
    <label className="filter"><input type="checkbox" className="tick" checked={on} onChange={(e) => set(e.target.checked)} />{label}</label>
  );
  const reading = list.at === 0 && !list.value && !list.error;
  const failed = !list.value && list.error !== null && !list.loading;
  const noMatch = noMatchLine(source.kind, f);
  return (
    <div className="picker-body">
      <div className="picker-filters">
        {check('Assigned to me', f.mine, (mine) => p.setFilters({ mine }))}
        {check(sprintWord(source.kind).label, f.sprint, (sprint) => p.setFilters({ sprint }))}
        {check('Bugs only', f.bugsOnly, (bugsOnly) => p.setFilters({ bugsOnly }))}
        {check('Without a PR', f.hidePrs, (hidePrs) => p.setFilters({ hidePrs }))}
        <input ref={p.searchEl} type="search" aria-label="Search tickets" placeholder="Search by key or title" value={f.search}
          spellCheck={false} autoComplete="off" onChange={(e) => p.setFilters({ search: e.target.value })} />
        <span className="quiet small" aria-live="polite">{reading ? 'Reading…' : `${p.rows.length} ${p.rows.length === 1 ? 'ticket' : 'tickets'}`}</span>
      </div>
      <div className="picker-split">
        <div className="picker-list">
          {failed && (
            <div className="picker-note" role="alert">
              <b>Could not read the tickets</b>
              <p className="error-line small">{list.error}</p>
              <button type="button" className="mini" onClick={() => p.store.refresh(true)}>Try again</button>
            </div>
          )}
          {!failed && !reading && p.rows.length === 0 && list.value && (
            <div className="picker-note">
              <b>No tickets match</b>
              {noMatch && <p className="quiet small">{noMatch}</p>}
              <button type="button" className="mini" onClick={() => p.setFilters({ mine: false, sprint: false, bugsOnly: false, hidePrs: false, search: '' })}>Clear the filters</button>
            </div>
          )}
          <PickerRows {...p} />
        </div>
        <div className="picker-preview">
          {p.preview && <TicketPreview key={p.preview.key} ticket={p.preview} now={Date.now()} onCanvas={p.previewCard} store={p.store} />}
        </div>
      </div>
    </div>
  );
}
