// cardMenuDeeds: what each item of a card's or a project's "More actions" menu does.
import { cardActions, copiedResume, isBusy, type MenuItem, projectActions } from '../rules/cardMenu';
import type { Card } from '../rules/cards';
import { fileManagerName, type Os, osFromUserAgent, terminalName } from '../rules/display';
import { editorIn } from '../rules/files';
import { cardSessionId } from '../rules/sessionKeys';
import type { BoardStore } from '../store/boardStore';
import { editorsStore } from '../store/editors';
import { sendKitAction } from '../store/kitPage';
import { firePageEvent } from '../store/pageEvents';
import { copyText, openSession, configStore, revealSessionPath } from '../store/pageStore';
import { useStore } from '../store/useStore';
import { cardTicketLink } from '../rules/tickets';
import { trackersStore } from '../store/trackers';

export const pageOs = (): Os => osFromUserAgent(navigator.userAgent);

/** The terminal's name for a view, drawn again once the configuration arrives or changes. */
export function useTerminalName(): string {
  useStore(configStore());
  return pageTerminal();
}

/** The terminal the menus and buttons name: the configured one, else the platform's. */
export function pageTerminal(): string {
  return terminalName(pageOs(), configStore().get().config?.terminalApp);
}

export function currentEditorIn(): string {
  return editorIn(editorsStore().get().list?.current?.name);
}

export function cardMenuItems(card: Card): MenuItem[] {
  const os = pageOs();
  return cardActions(card, {
    os, terminal: pageTerminal(), editorIn: currentEditorIn(), fileManager: fileManagerName(os), hasParent: !!card.parent,
    ticket: cardTicketLink(trackersStore().get().view, card)?.link.key ?? null, tickets: true,
  });
}

export function runCardItem(board: BoardStore, card: Card, key: string) {
  const fail = (text: string) => board.notify({ icon: 'alert', text });
  const session = cardSessionId(card);
  switch (key) {
    case 'terminal':
      return void openSession(card.cwd, card.agent, session && !isBusy(card) ? session : null, 'terminal', null, fail);
    case 'editor':
      return void openSession(card.cwd, card.agent, null, 'editor', null, fail);
    case 'transcript':
      return void (card.transcript && revealSessionPath(card.transcript, fail));
    case 'copy': {
      const { command, notice } = copiedResume(card, pageOs());
      return void copyText(command, fail).then((done) => done && board.notify({ icon: 'term', text: notice }));
    }
    case 'link':
      return firePageEvent('pick-tickets', { folder: card.p, owner: board.ownerOf(card), title: card.title });
    case 'unlink': {
      const found = cardTicketLink(trackersStore().get().view, card);
      return void (found && trackersStore().unlink(found.owner));
    }
    case 'top':
      return void board.setParent(card, null);
    case 'hide':
      return void board.hideSession(card);
    case 'remove':
      return void board.act('remove', card);
  }
}

export function projectMenuItems(kit = false): MenuItem[] {
  const os = pageOs();
  return projectActions({ os, terminal: pageTerminal(), editorIn: currentEditorIn() }, kit);
}

export function runProjectItem(board: BoardStore, folder: string, key: string) {
  const fail = (text: string) => board.notify({ icon: 'alert', text });
  switch (key) {
    case 'terminal':
      return void openSession(folder, 'claude', null, 'terminal', null, fail);
    case 'editor':
      return void openSession(folder, 'claude', null, 'editor', null, fail);
    case 'reveal':
      return void revealSessionPath(folder, fail);
    case 'hide':
      return board.hide(folder);
    case 'kit':
      return sendKitAction({ kind: 'library', project: folder });
  }
}
