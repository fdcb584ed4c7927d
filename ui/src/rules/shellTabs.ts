// shellTabs.ts: what a selection does to the main window's open tabs and open note. Pure rules:
// the shell hands in its state and the selection asked for, and gets the next state back.

export type ProjectTab = 'tasks' | 'overview' | 'setup' | 'skills' | 'notes';

export const PROJECT_TABS: readonly ProjectTab[] = ['tasks', 'overview', 'setup', 'skills', 'notes'];

export interface TabState {
  /** None, a card id, or "folder:<project id>". */
  selected: string | null;
  /** The task panel's tab. */
  taskTab: string;
  projectTab: ProjectTab;
  note: string | null;
}

export interface SelectAsk {
  /** A project tab for a folder, a task tab for a card. */
  tab?: string;
  note?: string;
}

export const isFolder = (id: string | null): id is string => !!id && id.startsWith('folder:');

/**
 * The state after selecting `id` (`isCard` says whether a card has that id). A new selection
 * closes the open note; moving from nothing or a project to a card opens the card's plan; a
 * tab asked for wins. `showLeft` is set when a project tab was asked for, which the project
 * panel must show.
 */
export function selectTabs(s: TabState, id: string | null, ask: SelectAsk, isCard: boolean): TabState & { showLeft: boolean } {
  if (id === null) return { ...s, selected: null, showLeft: false };
  const fresh = id !== s.selected;
  const note = ask.note ?? (fresh ? null : s.note);
  if (isFolder(id)) {
    const tab = PROJECT_TABS.find((t) => t === ask.tab);
    return { ...s, selected: id, note, projectTab: tab ?? s.projectTab, showLeft: !!tab };
  }
  if (!isCard) return { ...s, selected: null, showLeft: false };
  const fromNoCard = s.selected === null || isFolder(s.selected);
  const taskTab = ask.tab ?? (fresh && fromNoCard ? 'plan' : s.taskTab);
  return { ...s, selected: id, note, taskTab, showLeft: false };
}
