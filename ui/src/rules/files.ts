// files.ts: unified diffs read line by line for the diff views, the file kinds that decide how
// a changed or produced file is shown and opened, and the names of git's short status letters.
import { baseName } from './display';

export interface DiffLine {
  kind: 'hunk' | 'add' | 'del' | 'same';
  old: string;
  now: string;
  text: string;
}

export interface DiffFile {
  binary: boolean;
  lines: DiffLine[];
}

const HUNK = /^@@ -(\d+)(?:,\d+)? \+(\d+)(?:,\d+)? @@/;
const strip = (p: string, prefix: string) => (p.startsWith(prefix) ? p.slice(prefix.length) : p);

/** The files of a patch by their path, each with its lines and line numbers. */
export function parseDiff(patch: string): Map<string, DiffFile> {
  const files = new Map<string, DiffFile>();
  let file: DiffFile | null = null;
  let path = '';
  let inHunk = false;
  let oldNo = 0;
  let newNo = 0;
  const rename = (next: string) => {
    if (!file || next === path) return;
    files.delete(path);
    path = next;
    files.set(path, file);
  };
  for (const line of patch.split('\n')) {
    const start = /^diff --git a\/(.*?) b\/(.*)$/.exec(line);
    if (start) {
      file = { binary: false, lines: [] };
      path = start[2];
      files.set(path, file);
      inHunk = false;
      continue;
    }
    if (!file) continue;
    const hunk = HUNK.exec(line);
    if (hunk) {
      inHunk = true;
      oldNo = Number(hunk[1]);
      newNo = Number(hunk[2]);
      file.lines.push({ kind: 'hunk', old: '', now: '', text: line });
      continue;
    }
    if (!inHunk) {
      const header = /^(?:---|\+\+\+) (.*)$/.exec(line);
      if (header) {
        const named = header[1].trim();
        if (named !== '/dev/null') rename(line.startsWith('---') ? strip(named, 'a/') : strip(named, 'b/'));
      } else if (line.startsWith('Binary files')) {
        file.binary = true;
      }
      continue;
    }
    if (line.startsWith('+')) file.lines.push({ kind: 'add', old: '', now: String(newNo++), text: line.slice(1) });
    else if (line.startsWith('-')) file.lines.push({ kind: 'del', old: String(oldNo++), now: '', text: line.slice(1) });
    else if (line.startsWith(' ')) file.lines.push({ kind: 'same', old: String(oldNo++), now: String(newNo++), text: line.slice(1) });
  }
  return files;
}

const PICTURES = ['png', 'jpg', 'jpeg', 'gif', 'webp'];
const DEFAULT_APP = new Set([
  'html', 'htm', 'pdf', 'png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'mp4', 'mov', 'webm', 'm4v', 'mp3', 'wav', 'm4a', 'aac', 'xlsx', 'xls',
  'docx', 'doc', 'pptx', 'ppt', 'pages', 'numbers', 'rtf', 'epub',
]);
const NEVER_OPEN = new Set(['zip', 'gz', 'tgz', 'tar', 'dmg', 'pkg', 'apk', 'aab', 'ipa', 'app', 'jar']);

/** The text after the last "." of the base name in lower case; none when the dot starts the name. */
export function fileExt(path: string): string {
  const name = baseName(path);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
}

export function kindLabel(path: string): string {
  return fileExt(path).toUpperCase() || 'FILE';
}

/** Pictures shown as they are: data URLs and the common picture files. */
export function isPicture(path: string): boolean {
  return path.startsWith('data:') || PICTURES.includes(fileExt(path));
}

/** The label of the open button of a file, or null when it is never opened. */
export function openLabel(path: string, editorIn: string): string | null {
  const ext = fileExt(path);
  if (NEVER_OPEN.has(ext)) return null;
  if (ext === 'html' || ext === 'htm') return 'Open in browser';
  if (DEFAULT_APP.has(ext)) return 'Open';
  return `Open ${editorIn}`;
}

/** "in <editor>", or "in your editor" when none is known. */
export function editorIn(name: string | null | undefined): string {
  return name ? `in ${name}` : 'in your editor';
}

export const STATUS_NAMES: Record<string, string> = {
  M: 'Modified', A: 'Added', D: 'Deleted', R: 'Renamed', '??': 'New file, not tracked yet',
};

/** The letter shown for a status, and how it is drawn. */
export function statusMark(status: string): { letter: string; tone: 'add' | 'del' | 'mod'; name: string } {
  const letter = status === '??' ? 'A' : status.slice(0, 1) || 'M';
  const tone = status === '??' || status === 'A' ? 'add' : status === 'D' ? 'del' : 'mod';
  return { letter, tone, name: STATUS_NAMES[status] ?? STATUS_NAMES[letter] ?? status };
}

/** The message shown instead of a file's diff lines, or null when there are lines to show. */
export function diffGap(file: DiffFile | undefined, clipped: boolean): string | null {
  if (file?.binary) return 'A binary file, so there is no text diff.';
  if (!file || file.lines.length === 0) {
    return clipped ? 'The diff is long, so this file is past the part that is shown.' : 'No diff to show for this file.';
  }
  return null;
}
