// DiffLines: one file of a parsed diff, a row per line with both line numbers.
import type { ReactNode } from 'react';
import { type DiffFile, diffGap, statusMark } from '../../rules/files';

export function DiffLines({ file, clipped }: { file: DiffFile | undefined; clipped: boolean }) {
  const gap = diffGap(file, clipped);
  if (gap || !file) return <p className="quiet diff-gap">{gap}</p>;
  return (
    <div className="diff" role="table" aria-label="Diff">
      {file.lines.map((l, i) => (
        <div key={i} role="row" className={`diff-line ${l.kind}`}>
          <span className="no" role="cell">{l.old}</span>
          <span className="no" role="cell">{l.now}</span>
          <span className="sign" role="cell">{l.kind === 'add' ? '+' : l.kind === 'del' ? '−' : ''}</span>
          <span className="text" role="cell">{l.text}</span>
        </div>
      ))}
    </div>
  );
}

export interface FileRowProps {
  path: string;
  status: string;
  added: number;
  removed: number;
  binary: boolean;
  picked: boolean;
  extra?: ReactNode;
  onPick: () => void;
}

/** A changed file: its status letter, its path, and its binary mark or line counts. */
export function FileRow(p: FileRowProps) {
  const mark = statusMark(p.status);
  return (
    <button type="button" className={`file-row${p.picked ? ' on' : ''}`} aria-pressed={p.picked} onClick={p.onPick}>
      <span className={`letter ${mark.tone}`} title={mark.name}>{mark.letter}</span>
      <span className="mono path">{p.path}</span>
      {p.extra}
      {p.binary ? <span className="quiet">binary</span> : <><span className="add">+{p.added}</span><span className="del">−{p.removed}</span></>}
    </button>
  );
}
