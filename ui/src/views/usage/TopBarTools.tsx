// TopBarTools: the top bar's right end: the usage meters (wide layout only), the update button,
// "?" for the keys and the tour, and the settings button.
import { useState } from 'react';
import { codexShown, codexValues } from '../../rules/usage';
import type { BoardStore } from '../../store/boardStore';
import { load, save } from '../../store/storage';
import { pageWindow } from '../../store/pageStore';
import { useBoard } from '../../store/useBoard';
import { CLAUDE_METER_NEEDS_DESKTOP, CLAUDE_METER_SHORT } from '../../texts';
import type { ToastTone } from '../../store/toasts';
import { Icon } from '../Icon';
import { overlaysStore } from '../guides';
import { UpdateButton } from './UpdateButton';
import { UsageMeter } from './UsageMeter';
import { useClaudeUsage } from './useClaudeUsage';

export function TopBarTools({ board, narrow, say }: { board: BoardStore; narrow: boolean; say: (text: string, tone?: ToastTone) => void }) {
  const overlays = overlaysStore();
  return (
    <>
      {!narrow && <Meters board={board} say={say} />}
      <UpdateButton onOpen={() => overlays.openSettings('updates')} say={say} />
      <button type="button" className="tool icon-tool" aria-label="Keyboard shortcuts" title="Keyboard shortcuts" onClick={() => overlays.openSettings('keys')}>?</button>
      <button type="button" className="tool icon-tool" data-tour="settings" aria-label="Settings" title="Settings" onClick={() => overlays.openSettings('')}>
        <Icon name="gear" />
      </button>
    </>
  );
}

function Meters({ board, say }: { board: BoardStore; say: (text: string, tone?: ToastTone) => void }) {
  useBoard(board);
  const [claude, usage] = useClaudeUsage();
  const [codexPick, setCodexPick] = useState(() => load('codexMeter'));
  const codex = codexValues(board.get().codex);
  const shownCodex = codexShown(codex, codexPick);
  const pickClaude = (key: string) => usage.choose(key, (text) => say(text, 'error'));
  // The browser host has no Claude meter: it says so where the meter would be.
  const browser = pageWindow().kind === 'browser';
  if (!claude && !shownCodex && !browser) return null;
  return (
    <div className="meters" data-tour="usage">
      {browser && !claude && <span className="meter-missing" title={CLAUDE_METER_NEEDS_DESKTOP}>{CLAUDE_METER_SHORT}</span>}
      {claude && (
        <UsageMeter name="Claude" color="var(--claude)" pct={claude.pct} resetsAt={claude.resetsAt} title={`Claude usage, ${claude.label}`}
          picked={claude.key} choices={usage.limits} onPick={(k) => void pickClaude(k)} />
      )}
      {shownCodex && (
        <UsageMeter name="Codex" color="var(--codex)" pct={shownCodex.pct} resetsAt={shownCodex.resetsAt}
          title={`Codex usage, ${shownCodex.label}, from your latest Codex session`} picked={shownCodex.key}
          choices={codex.length === 2 ? async () => codex : null}
          onPick={(k) => {
            const key = k === 'secondary' ? 'secondary' : 'primary';
            setCodexPick(key);
            save('codexMeter', key);
          }} />
      )}
    </div>
  );
}
