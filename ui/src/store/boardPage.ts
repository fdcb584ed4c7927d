// boardPage: a window's board store and its desktop alerts, bound to the page's client.
import { getClients } from '../client/index';
import type { Os } from '../rules/display';
import { type BoardAlerts, connectAlerts } from './boardAlerts';
import { type BoardStore, createBoardStore } from './boardStore';

/** A new board store that reads and changes the sessions and tasks through the page's core. */
export const newPageBoard = (): BoardStore => createBoardStore(getClients().core);

/** Desktop alerts and the menu-bar badge for the board of this window. */
export const connectPageAlerts = (board: BoardStore, os: Os): BoardAlerts => connectAlerts(board, { core: getClients().core, os });
