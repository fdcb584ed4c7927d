// ProjectTicketsBox and ProjectTicketsRow: a folder's tickets on its project card and at the
// end of the project panel's Tasks tab: the open tickets assigned to the user that no card
// has yet, or why there are none, with the way to the picker or to Settings › Trackers.
import type { Ticket } from '../../client/types';
import { type TicketBoxState, ticketBoxLine, ticketBoxState, ticketBoxStateHeight, ticketRowTitle, ticketsRow } from '../../rules/ticketBox';
import { myOpenTickets, trackerKind, trackerLabel, trackerName } from '../../rules/tickets';
import { countWords } from '../../rules/text';
import { firePageEvent } from '../../store/pageEvents';
import type { TrackerStore } from '../../store/trackerStore';
import { trackersStore } from '../../store/trackers';
import { useTicketList } from '../hooks/useTrackers';
import { TypeIcon } from './TicketChip';
import '../../styles/tickets.css';

/** The state of a folder's box, read from the store (its list wanted by the caller). */
export function folderTicketState(store: TrackerStore, folder: string, taken: readonly string[]): TicketBoxState {
  const bound = store.folder(folder);
  const accountId = bound?.binding.account ?? '';
  const kind = trackerKind(accountId);
  return ticketBoxState({
    binding: bound?.binding ?? null,
    account: bound?.account ?? null,
    label: bound ? trackerLabel(kind, bound.binding.project) : '',
    tracker: trackerName(kind),
    list: bound?.account ? store.list(folder, true, true) : null,
    open: (list) => myOpenTickets(list, taken, store.get().hidePrs),
  });
}

const pick = (folder: string, focus?: string) => firePageEvent('pick-tickets', focus ? { folder, focus } : { folder });
const settings = () => firePageEvent('trackers');

export function ProjectTicketsBox({ folder, taken }: { folder: string; taken: readonly string[] }) {
  useTicketList(folder);
  const store = trackersStore();
  const state = folderTicketState(store, folder, taken);
  const line = ticketBoxLine(state);
  const label = state.kind === 'none' ? 'No tracker' : state.label;
  return (
    <div className="tickets-box" data-kind={state.kind} style={{ height: ticketBoxStateHeight(state) }}>
      <hr className="tickets-divider" />
      <div className="tickets-head"><b>Tickets</b><span className="quiet">{label}</span></div>
      {state.kind === 'rows' && (
        <>
          {state.tickets.map((t: Ticket) => (
            <button key={t.key} type="button" className="ticket-row" title={ticketRowTitle(t)} onClick={() => pick(folder, t.key)}>
              <TypeIcon type={t.type} /><span className="mono">{t.key}</span><span className="ticket-row-title">{t.title}</span><span className="quiet">{t.status}</span>
            </button>
          ))}
          <button type="button" className="mini" onClick={() => pick(folder)}>Pick from {countWords(state.count, 'ticket')}</button>
        </>
      )}
      {line && (
        <>
          <div className="tickets-line quiet" title={state.kind === 'error' ? line.text : undefined}>{line.text}</div>
          <button type="button" className="mini" onClick={() => (line.settings ? settings() : pick(folder))}>{line.button}</button>
        </>
      )}
    </div>
  );
}

export function ProjectTicketsRow({ folder, name, linked, taken }: { folder: string; name: string; linked: number; taken: readonly string[] }) {
  useTicketList(folder);
  const store = trackersStore();
  const state = folderTicketState(store, folder, taken);
  const kind = store.folder(folder)?.account?.kind ?? null;
  const row = ticketsRow(state, kind, name, linked);
  const go = () => (row.opens === 'picker' ? pick(folder) : settings());
  return (
    <div className="tickets-row">
      <span className={`ticket-dot${row.dot ? ` kind-${row.dot}` : ' empty'}`} aria-hidden="true" />
      <button type="button" className="tickets-row-main" onClick={go}>
        <b>{row.bold}</b>
        <span className="quiet">{row.small}</span>
      </button>
      <button type="button" className="mini" onClick={go}>{row.side}</button>
    </div>
  );
}
