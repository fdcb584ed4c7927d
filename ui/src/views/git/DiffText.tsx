// DiffText: a unified diff as coloured lines; added and removed lines are marked for screen
// readers too, not by colour alone.
export function DiffText({ text, empty = 'No changes to show.' }: { text: string; empty?: string }) {
  if (!text.trim()) return <div className="gv-diff quiet">{empty}</div>;
  const lines = text.split('\n');
  if (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
  return (
    <pre className="gv-diff mono" tabIndex={0} aria-label="Diff">
      {lines.slice(0, 4000).map((line, i) => {
        const cls = line.startsWith('+++') || line.startsWith('---') || line.startsWith('diff ') || line.startsWith('index ')
          ? 'meta' : line.startsWith('@@') ? 'hunk' : line.startsWith('+') ? 'add' : line.startsWith('-') ? 'del' : '';
        return <div key={i} className={`dl ${cls}`}>{line || ' '}</div>;
      })}
    </pre>
  );
}

/** The part of a whole commit's diff that belongs to one path. */
export function fileDiff(diff: string, path: string): string {
  const parts = diff.split(/^(?=diff --git )/m);
  return parts.find((p) => p.startsWith('diff --git ') && (p.includes(` b/${path}\n`) || p.split('\n')[0].endsWith(` b/${path}`))) ?? '';
}

export const STATUS_LABEL: Record<string, string> = { M: 'Modified', A: 'Added', D: 'Deleted', R: 'Renamed', '??': 'New file, not tracked yet' };

export function StatusLetter({ status }: { status: string }) {
  const letter = status === '??' ? 'A' : status.slice(0, 1);
  const tone = status === '??' || status === 'A' ? 'add' : status === 'D' ? 'del' : '';
  return <span className={`gv-letter ${tone}`} title={STATUS_LABEL[status] ?? status} aria-label={STATUS_LABEL[status] ?? status}>{letter}</span>;
}

export function fileStats(f: { binary: boolean; added: number; removed: number }): string {
  return f.binary ? 'binary' : `+${f.added} −${f.removed}`;
}

/** A command's failure as the sentence the core sent. */
export function errText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
