// PatchDiff: one file of a unified diff, drawn by the same line view as the task panel's.
import { parseDiff } from '../../rules/files';
import { DiffLines } from '../panel/DiffLines';
import '../../styles/panel.css';

/** The file at `path` of a patch, or its first file when no path is given. */
export function PatchDiff({ patch, path }: { patch: string; path?: string }) {
  const files = parseDiff(patch);
  const file = path === undefined ? files.values().next().value : files.get(path);
  return <DiffLines file={file} clipped={false} />;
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
