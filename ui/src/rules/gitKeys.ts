// gitKeys.ts: what a key does in the git view, as a table the view looks up: the key and the
// view's state in, one deed out. The view carries the deed out; nothing here touches the page.

export interface GitKeyPress {
  key: string;
  /** Ctrl (Cmd on macOS) held. */
  mod: boolean;
  shift: boolean;
  alt: boolean;
  /** The focus is in a text field. */
  inField: boolean;
}

export interface GitKeyState {
  help: boolean;
  /** A preview is open. */
  previewing: boolean;
  /** An operation is running. */
  working: boolean;
  formOpen: boolean;
  asking: boolean;
  changes: boolean;
  /** HEAD exists (not an empty repository). */
  head: boolean;
  /** The picked commit, when a commit is picked, and whether it is on the current branch. */
  picked: { mine: boolean } | null;
  /** A branch other than the current one is picked (and there is a current branch). */
  otherBranch: boolean;
  /** Something can be undone. */
  undoable: boolean;
}

export type GitKeyDeed =
  | 'closeHelp' | 'cancelPreview' | 'leaveField' | 'closeForm' | 'closeAsk' | 'showHistory' | 'clearPick'
  | 'run' | 'undo' | 'toggleHelp' | 'close' | 'commit' | 'amend' | 'undoCommit' | 'revert' | 'stash' | 'merge' | 'pick' | 'fetch'
  | { say: string }
  /** The key is the view's, but does nothing now. */
  | 'swallow'
  /** The key is not the view's: let it through. */
  | null;

const BUSY_KEYS = 'caursmpf';

export function gitKeyDeed(k: GitKeyPress, s: GitKeyState): GitKeyDeed {
  if (k.key === 'Escape') {
    if (s.help) return 'closeHelp';
    if (s.previewing) return 'cancelPreview';
    if (k.inField) return 'leaveField';
    if (s.formOpen) return 'closeForm';
    if (s.asking) return 'closeAsk';
    if (s.changes) return 'showHistory';
    return 'clearPick';
  }
  if (k.mod && k.key === 'Enter') return s.previewing ? 'run' : null;
  if (k.mod && !k.shift && (k.key === 'z' || k.key === 'Z') && !k.inField) return s.undoable ? 'undo' : null;
  if (k.mod || k.alt || k.inField) return null;
  const key = k.key.toLowerCase();
  if (k.key === '?') return 'toggleHelp';
  if (key === 'g') return s.previewing ? 'swallow' : 'close';
  if (key.length === 1 && BUSY_KEYS.includes(key) && (s.previewing || s.working)) return 'swallow';
  switch (key) {
    case 'c': return 'commit';
    case 'a': return s.head ? 'amend' : 'swallow';
    case 'u': return s.head ? 'undoCommit' : 'swallow';
    case 'r': return s.picked ? 'revert' : { say: 'Pick a commit first. Then R reverts it' };
    case 's': return 'stash';
    case 'm': return s.otherBranch ? 'merge' : { say: 'Pick another branch first. Then M merges it into yours' };
    case 'p': return s.picked && !s.picked.mine ? 'pick' : { say: 'Pick a commit that is not on your branch. Then P copies it' };
    case 'f': return 'fetch';
    default: return 'swallow';
  }
}
