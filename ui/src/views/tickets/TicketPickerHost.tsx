// TicketPickerHost: the ticket picker over the main window, opened by "harborkit:pick-tickets".
import type { BoardStore } from '../../store/boardStore';
import type { PickTicketsDetail } from '../../store/pageEvents';

export interface TicketPickerHostProps {
  board: BoardStore;
  options: PickTicketsDetail;
  onClose: () => void;
  /** A ticket already on the canvas: show its card. */
  onShow: (cardId: string) => void;
  /** Cards made from tickets, in the order picked. */
  onCreated: (cardIds: string[]) => void;
}

// The picker itself comes with the tracker settings; until then the request closes at once.
export function TicketPickerHost({ onClose }: TicketPickerHostProps) {
  queueMicrotask(onClose);
  return null;
}
