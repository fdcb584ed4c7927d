// useGitKeys: the git view's keys, read before every other handler while the view is shown. The
// rules table (gitKeyDeed) turns a key and the view's state into one deed; this table carries
// each deed out on the page's stores.
import { useEffect, useRef } from 'react';
import { type GitKeyDeed, gitKeyDeed } from '../../rules/gitKeys';
import { blankOp } from '../../rules/gitDrop';
import type { GitPage } from './useGitPage';

type Deed = Exclude<GitKeyDeed, null | { say: string }>;

const isTextField = (el: Element | null) => !!el && (el.matches('textarea, select') || (el.matches('input') && !['checkbox', 'radio', 'button'].includes((el as HTMLInputElement).type)));

function deeds(g: GitPage): Record<Deed, () => void> {
  const { page, view, pickedHash, current } = g;
  return {
    closeHelp: () => page.setHelp(false),
    cancelPreview: () => page.cancelPreview(),
    leaveField: () => (document.activeElement as HTMLElement).blur(),
    closeForm: () => page.setForm(null),
    closeAsk: () => page.closeAsk(),
    showHistory: () => page.setMiddle('history'),
    clearPick: () => page.clearPick(),
    run: () => void g.run(),
    undo: () => void g.undo(),
    toggleHelp: () => page.setHelp(!view.help),
    close: () => g.p.onClose(),
    commit: g.commitKey,
    amend: () => page.startPreview(blankOp('amend', { files: [] })),
    undoCommit: () => page.startPreview(blankOp('undo')),
    revert: () => page.startPreview(blankOp('revert', { hash: pickedHash! })),
    stash: g.stashKey,
    merge: () => page.startPreview(blankOp('merge', { from: view.sel!.id, into: current, mode: 'merge' })),
    pick: () => page.startPreview(blankOp('pick', { hash: pickedHash! })),
    fetch: () => void g.fetch(),
    swallow: () => undefined,
  };
}

export function useGitKeys(g: GitPage) {
  const keyRef = useRef<(e: KeyboardEvent) => void>(() => {});
  keyRef.current = (e: KeyboardEvent) => {
    const { view, repo, pickedHash, mine, current } = g;
    const inField = isTextField(document.activeElement);
    const deed = gitKeyDeed({ key: e.key, mod: e.metaKey || e.ctrlKey, shift: e.shiftKey, alt: e.altKey, inField }, {
      help: view.help, previewing: !!repo.op, working: repo.working, formOpen: !!view.formGroup, asking: !!view.ask || !!view.asking,
      changes: view.middle === 'changes', head: !!g.head,
      picked: pickedHash ? { mine: mine.has(pickedHash) } : null, otherBranch: view.sel?.kind === 'branch' && view.sel.id !== current && !!current, undoable: !!repo.kept,
    });
    if (deed === null) return;
    e.stopPropagation();
    if (deed === 'run' || deed === 'undo') e.preventDefault();
    if (typeof deed === 'object') return g.git.say(deed.say);
    deeds(g)[deed]();
  };
  useEffect(() => {
    const down = (e: KeyboardEvent) => keyRef.current(e);
    window.addEventListener('keydown', down, true);
    return () => window.removeEventListener('keydown', down, true);
  }, []);
}
