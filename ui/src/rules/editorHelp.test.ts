import { describe, expect, it } from 'vitest';
import { claudeInstall, editorPath, missingEditorLine, noEditorLine } from './editorHelp';

describe('editor and install help', () => {
  it('shortens Windows editor paths under the home and over 46 characters', () => {
    expect(editorPath('C:\\Users\\ana\\AppData\\Local\\Programs\\Microsoft VS Code\\Code.exe', 'windows')).toBe('~\\…\\Microsoft VS Code\\Code.exe');
    expect(editorPath('C:\\Users\\ana\\bin\\code.exe', 'windows')).toBe('~\\bin\\code.exe');
  });

  it('says when the chosen editor is gone, and what happens without one', () => {
    const list = { current: null, found: [], missing: 'Zed' };
    expect(missingEditorLine(list, 'windows')).toBe('Zed is not installed any more, so files open in their default app. Pick another one.');
    expect(missingEditorLine(list, 'linux')).toBe('Zed is not installed any more. Pick another one.');
    expect(missingEditorLine({ ...list, missing: null }, 'linux')).toBeNull();
    expect(noEditorLine('windows')).toBe('No code editor found on this PC. Files open in their default app until you pick one with Other app…');
    expect(noEditorLine('linux')).toBe('No code editor found on this computer. Pick yours with Other app…');
    expect(noEditorLine('mac')).toBe('No code editor found on this Mac. Pick yours with Other app…');
  });

  it('downloads the Claude Code installer over https only', () => {
    expect(claudeInstall('linux')).toBe("curl -fsSL --proto '=https' https://claude.ai/install.sh | bash");
    expect(claudeInstall('windows')).toBe('irm https://claude.ai/install.ps1 | iex');
  });
});
