// LinesPick: a task's uncommitted lines on the right, with the form that commits only them; a
// commit made there is told on the board's toasts and can be undone from there or with mod+Z.
import { LinesCommitPanel } from './LinesCommitPanel';
import type { GitPage } from './useGitPage';

export function LinesPick({ g, id }: { g: GitPage; id: string }) {
  const { git, page, p, view } = g;
  const grp = g.groupOf(id);
  if (!grp) return <div className="quiet">Those lines are already committed, or they changed.</div>;
  const card = grp.owner ? g.taskOfTranscript.get(grp.owner) ?? null : null;
  return (
    <LinesCommitPanel key={id} root={g.repo.pending?.root ?? g.cwd} cwd={g.cwd} group={grp} card={card} cards={g.cards} self={!!card && card.id === p.task} titles={g.titles}
      title={g.groupTitle(grp)} formOpen={view.formGroup === id} onForm={(open) => page.setForm(open ? id : null)} onClose={() => page.set({ sel: null, formGroup: null })}
      onOpenCard={(c) => { p.onSelect(c.id, true); p.onTab('changes'); p.onClose(); }}
      onError={git.sayError} onToast={(t) => git.say(t)}
      onCommitted={(hash, subject) => {
        page.setForm(null);
        page.markStepDone();
        const token = g.head ? { kind: 'mixed', branch: g.current, before: g.head, after: hash } : null;
        // A lines commit is told on the board's toasts, the way every task's news is.
        g.board.notify({ icon: 'check', text: `Committed **${hash.slice(0, 7)}**: ${subject}`, undo: token ? () => git.undoFromToast(token) : undefined });
        git.keep(token);
        page.setNote({ hash, text: `Committed ${hash.slice(0, 7)}` });
        g.afterChange();
      }} />
  );
}
