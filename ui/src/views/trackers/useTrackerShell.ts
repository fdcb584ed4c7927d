// useTrackerShell: the main window's side of the trackers. It starts the page's tracker store
// with the window's toasts, links cards to the tickets they name whenever the board or the
// store changes, and hears the page events that open Settings › Trackers, the ticket picker,
// and a card's ticket.
import { useEffect, useRef, useState } from 'react';
import type { BoardStore } from '../../store/boardStore';
import { onPageEvent, type PickTicketsDetail } from '../../store/pageEvents';
import type { ToastStore } from '../../store/toasts';
import { trackersStore } from '../../store/trackers';
import { overlaysStore } from '../guides';

export function useTrackerShell(board: BoardStore, toasts: ToastStore, showTicket: (cardId: string) => void) {
  const [picker, setPicker] = useState<PickTicketsDetail | null>(null);
  const show = useRef(showTicket);
  show.current = showTicket;

  useEffect(() => {
    const store = trackersStore();
    store.setToasts((t) => toasts.notice(t));
    const stop = store.start();
    // Linking waits for the end of the current task, so a burst of changes links once.
    let queued = false;
    const link = () => {
      if (queued) return;
      queued = true;
      queueMicrotask(() => {
        queued = false;
        store.autolink(board);
      });
    };
    const stops = [
      stop,
      board.subscribe(link),
      store.subscribe(link),
      onPageEvent('trackers', () => overlaysStore().openSettings('trackers')),
      onPageEvent<PickTicketsDetail>('pick-tickets', (detail) => {
        if (!detail || typeof detail.folder !== 'string') return;
        overlaysStore().closeSettings();
        setPicker({ ...detail });
      }),
      onPageEvent<string>('show-ticket', (id) => typeof id === 'string' && show.current(id)),
    ];
    link();
    return () => stops.forEach((s) => s());
  }, [board, toasts]);

  return { picker, closePicker: () => setPicker(null) };
}
