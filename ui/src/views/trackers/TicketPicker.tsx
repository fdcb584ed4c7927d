// TicketPicker: "Pick tickets", a dialog over the main window that lists a folder's tickets,
// previews one, and makes one card per picked ticket, or links one card to a ticket.
import { type KeyboardEvent, useEffect, useRef, useState } from 'react';
import type { Ticket } from '../../client/types';
import { focusedKey, pickerFooter, pickerSources, shownTickets, togglePick, typedTicketKey } from '../../rules/ticketPicker';
import { projectLabel, ticketsOnCanvas } from '../../rules/tickets';
import type { BoardStore } from '../../store/boardStore';
import { firePageEvent, type PickTicketsDetail } from '../../store/pageEvents';
import { load, save } from '../../store/storage';
import { trackersStore } from '../../store/trackers';
import { useTicket, useTicketList, useTrackers } from '../hooks/useTrackers';
import type { TrackerStore } from '../../store/trackerStore';
import { useBoard } from '../../store/useBoard';
import { cycleFocus } from '../focusCycle';
import { Icon } from '../Icon';
import { createCards } from '../../store/pickerActions';
import { PickerBody } from './PickerBody';
import { PickerFooter } from './PickerFooter';
import { PickerHead } from './PickerHead';
import '../../styles/trackers.css';

export interface TicketPickerProps {
  board: BoardStore;
  options: PickTicketsDetail;
  onClose: () => void;
  onShow: (cardId: string) => void;
  onCreated: (cardIds: string[]) => void;
  store?: TrackerStore;
}

export function TicketPicker({ board, options, onClose, onShow, onCreated, store = trackersStore() }: TicketPickerProps) {
  useTrackers(store);
  useBoard(board);
  const linking = !!options.owner;
  const sources = pickerSources(store.get().view, options.folder);
  const [sourceId, setSourceId] = useState<string | null>(null);
  const source = sources.find((s) => s.id === sourceId) ?? sources[0] ?? null;
  const [mine, setMine] = useState(true);
  const [sprint, setSprint] = useState(true);
  const [bugsOnly, setBugsOnly] = useState(false);
  const [search, setSearch] = useState('');
  const [picks, setPicks] = useState<string[]>(options.focus ? [options.focus] : []);
  const [clicked, setClicked] = useState<string | null>(options.focus ?? null);
  const [choices, setChoicesState] = useState(() => load('ticketPick'));
  const [busy, setBusy] = useState(false);
  const searchEl = useRef<HTMLInputElement>(null);
  const panel = useRef<HTMLDivElement>(null);

  const connected = source?.account ? source : null;
  const list = useTicketList(connected?.folder ?? null, mine, sprint, store);
  const listed = list.value?.tickets ?? [];
  const typed = connected ? typedTicketKey(connected.kind, connected.project, search) : null;
  const wantTyped = typed && !listed.some((t) => t.key === typed) ? typed : null;
  const typedEntry = useTicket(connected && wantTyped ? connected.accountId : null, wantTyped, store);
  const filtered = shownTickets(listed, { bugsOnly, hidePrs: store.get().hidePrs, search });
  const rows: Ticket[] = wantTyped && typedEntry.value ? [typedEntry.value, ...filtered] : filtered;
  const onCanvas = ticketsOnCanvas(store.get().view, board.get().tasks);
  const cardOf = (key: string) => (connected ? onCanvas.get(`${connected.accountId}|${key}`) ?? null : null);
  const locked = (key: string) => !linking && cardOf(key) !== null;
  const focused = focusedKey(rows, clicked, locked);
  const known = new Map([...listed, ...(typedEntry.value ? [typedEntry.value] : [])].map((t) => [t.key, t]));
  const picked = picks.map((k) => known.get(k) ?? { key: k, title: k, typeLabel: '' });

  useEffect(() => searchEl.current?.focus(), [source?.id]);

  const setChoices = (next: typeof choices) => {
    setChoicesState(next);
    save('ticketPick', next);
  };
  const chooseSource = (id: string) => {
    setSourceId(id);
    setPicks([]);
    setClicked(null);
    setSearch('');
  };
  const run = async () => {
    if (!connected || picks.length === 0 || busy) return;
    setBusy(true);
    try {
      if (linking) {
        if (await store.link(options.owner!, connected.accountId, picks[0])) onClose();
        return;
      }
      const ids = await createCards(store, board, connected, picks, choices);
      if (ids.length) onCreated(ids);
    } finally {
      setBusy(false);
    }
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.stopPropagation();
      onClose();
    } else if (e.key === 'Tab' && panel.current) {
      e.preventDefault();
      cycleFocus(panel.current, e.shiftKey);
    }
  };
  const folderName = board.project(options.folder).name;
  const account = connected?.account ?? null;
  const subtitle = linking
    ? `To ${options.title || 'this card'}`
    : source ? `Cards go to ${board.project(source.folder).name} · ${account ? projectLabel(account, source.project) : source.project}` : `No tracker for ${folderName}`;
  const footer = pickerFooter({
    linking, linkTitle: options.title ?? null, picks: picked, own: choices.own, branchPattern: store.get().view.patterns.branch,
    folderBranch: board.project(source?.folder ?? options.folder).branch, busy,
  });
  const focusTicket = rows.find((t) => t.key === focused) ?? null;
  const focusCard = focusTicket ? cardOf(focusTicket.key) : null;
  return (
    <div className="picker-layer" onKeyDown={onKey}>
      <div className="scrim" onClick={onClose} />
      <div className={`ticket-picker glass${connected ? '' : ' unconnected'}`} role="dialog" aria-modal="true" aria-labelledby="picker-title" ref={panel}>
        <PickerHead title={linking ? 'Link a ticket' : 'Pick tickets'} subtitle={subtitle} sources={sources} source={source} onSource={chooseSource}
          close={<button type="button" className="icon-button" aria-label="Close (Esc)" title="Close (Esc)" onClick={onClose}><Icon name="close" /></button>} />
        <PickerBody store={store} source={source} folderName={folderName} list={list} rows={rows} searchEl={searchEl}
          filters={{ mine, sprint, bugsOnly, hidePrs: store.get().hidePrs, search }}
          setFilters={(f) => {
            if (f.mine !== undefined) setMine(f.mine);
            if (f.sprint !== undefined) setSprint(f.sprint);
            if (f.bugsOnly !== undefined) setBugsOnly(f.bugsOnly);
            if (f.hidePrs !== undefined) store.setHidePrs(f.hidePrs);
            if (f.search !== undefined) setSearch(f.search);
          }}
          picks={picks} focused={focused} locked={locked} onCanvas={(k) => cardOf(k) !== null}
          onPick={(k) => setPicks(togglePick(picks, k, linking))} onFocus={setClicked}
          preview={focusTicket} previewCard={focusCard && !linking ? { title: focusCard.title, show: () => onShow(focusCard.id) } : null}
          onConnect={() => { onClose(); firePageEvent('trackers'); }} />
        <PickerFooter linking={linking} kind={source?.kind ?? 'jira'} choices={choices} setChoices={setChoices} startRule={store.get().view.rules.start}
          onStartRule={(on) => void store.setRules({ ...store.get().view.rules, start: on })} summary={footer.summary} button={footer.button}
          disabled={!connected || picks.length === 0 || busy} onCancel={onClose} onRun={() => void run()} />
      </div>
    </div>
  );
}
