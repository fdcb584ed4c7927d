// editorHelp.ts: the texts of the code-editor settings and of the help shown when no agent
// program is installed, with the install commands a user copies.
import type { Editor, EditorList } from '../client/types';
import { type Os, shortPath } from './display';

export const CODEX_INSTALL = 'npm install -g @openai/codex';

/** The Claude Code installer line, downloading over https only. */
export function claudeInstall(os: Os): string {
  return os === 'windows' ? 'irm https://claude.ai/install.ps1 | iex' : "curl -fsSL --proto '=https' https://claude.ai/install.sh | bash";
}

/** An editor's path as the settings show it; on Windows the home becomes "~" and a long path keeps its ends. */
export function editorPath(path: string, os: Os): string {
  if (os !== 'windows') return shortPath(path);
  const home = path.replace(/^[A-Za-z]:\\Users\\[^\\]+/, '~');
  if (home.length <= 46) return home;
  const parts = home.split('\\');
  return parts.length > 3 ? `${parts[0]}\\…\\${parts.slice(-2).join('\\')}` : home;
}

/** The line under the heading when the list says the configured editor is gone, or null. */
export function missingEditorLine(list: EditorList | null, os: Os): string | null {
  if (!list?.missing) return null;
  return `${list.missing} is not installed any more${os === 'windows' ? ', so files open in their default app' : ''}. Pick another one.`;
}

export function noEditorLine(os: Os): string {
  return os === 'windows'
    ? 'No code editor found on this PC. Files open in their default app until you pick one with Other app…'
    : `No code editor found on this ${os === 'mac' ? 'Mac' : 'computer'}. Pick yours with Other app…`;
}

export function isCurrentEditor(editor: Editor, list: EditorList | null): boolean {
  return !!list?.current && list.current.path === editor.path;
}

export function agentPlace(os: Os): string {
  return os === 'windows' ? 'PowerShell (not as admin)' : os === 'mac' ? 'Terminal' : 'a terminal';
}
