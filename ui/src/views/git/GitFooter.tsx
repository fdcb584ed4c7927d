// GitFooter: the git view's key buttons along the bottom and the list of every shortcut; the
// key buttons are also offered where a panel needs one (the uncommitted changes).
import { blankOp } from '../../rules/gitDrop';
import type { GitPage } from './useGitPage';

const KEYS_HELP: [string, string][] = [
  ['C', 'Commit the uncommitted lines'], ['A', 'Amend the last commit'], ['U', 'Undo the last commit, keep its changes'],
  ['R', 'Revert the picked commit'], ['S', 'Set aside uncommitted changes, or bring them back'], ['M', 'Merge the picked branch into yours'],
  ['P', 'Copy the picked commit onto yours'], ['F', 'Fetch'], ['⌘↵', 'Confirm the preview'], ['⌘Z', 'Undo what you just did'],
  ['Esc', 'Cancel the preview or close the details'], ['G', 'Switch between the canvas and Git'],
];
export const EXPLAIN = {
  commit: 'Opens the commit panel for the picked task, or for the first task that has uncommitted lines. Only that task\'s lines go in. Nothing is committed until you confirm there.',
  amend: 'Changes the last commit instead of making a new one: tick uncommitted files to add to it and edit its message. Refused when that commit is already on a remote.',
  undo: 'Takes the last commit off your branch and puts its changes back as uncommitted files. Nothing is lost. Refused when that commit is already on a remote.',
  stash: 'Sets your uncommitted changes aside so the folder is clean (a git stash). Press S again, or drag it from the left list onto your branch, to bring them back.',
};

interface KeyButtonProps { g: GitPage; k: string; label: string; explain: string; action: () => void; disabled?: boolean }

/** A button that does what a key does, named with its key; off while a preview is open or a run goes. */
export function KeyButton({ g, k, label, explain, action, disabled = false }: KeyButtonProps) {
  return (
    <button type="button" className="gv-btn" disabled={disabled || !!g.repo.op || g.repo.working} title={`${label} (${k}). ${explain}`} onClick={action}>
      <kbd>{k}</kbd> {label}
    </button>
  );
}

export function GitFooter({ g }: { g: GitPage }) {
  const { page, dirty, stashes, head } = g;
  const stashLabel = dirty === 0 && stashes.length > 0 ? 'Bring back' : 'Set aside';
  return (
    <>
      <footer className="gv-foot" role="none">
        <span className="quiet">Drag a branch onto another to merge. Drag a commit onto your branch to copy it. Nothing runs until you confirm.</span>
        <span className="grow" />
        <KeyButton g={g} k="C" label="Commit" explain={EXPLAIN.commit} action={g.commitKey} />
        <KeyButton g={g} k="A" label="Amend" explain={EXPLAIN.amend} action={() => page.startPreview(blankOp('amend', { files: [] }))} disabled={!head} />
        <KeyButton g={g} k="U" label="Undo last commit" explain={EXPLAIN.undo} action={() => page.startPreview(blankOp('undo'))} disabled={!head} />
        <KeyButton g={g} k="S" label={stashLabel} explain={EXPLAIN.stash} action={g.stashKey} disabled={dirty === 0 && stashes.length === 0} />
        <button type="button" className="gv-btn" title="Shows every keyboard shortcut of the Git view. Press ? to open and close it." onClick={() => page.setHelp(!g.view.help)}><kbd>?</kbd> All shortcuts</button>
      </footer>
      {g.view.help && (
        <div className="gv-help" role="dialog" aria-label="Keyboard shortcuts">
          <b>Keyboard shortcuts</b>
          <table><tbody>{KEYS_HELP.map(([k, t]) => <tr key={k}><td><kbd>{k.replace('⌘', g.modGlyph)}</kbd></td><td>{t}</td></tr>)}</tbody></table>
        </div>
      )}
    </>
  );
}
