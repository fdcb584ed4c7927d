// settingsParts: what the settings pages share: the context the window hands each page and the
// labelled on/off switch. It sits apart from SettingsView so the pages and the window that lists
// them do not import each other.
import type { BoardStore } from '../../store/boardStore';
import type { StatsState } from '../../client/types';
import type { Say, SettingsStore } from '../../store/settingsStore';

export interface SettingsContext {
  board: BoardStore;
  say: Say;
  /** The window's settings store: start at login and usage stats, and the actions that change them. */
  settings: SettingsStore;
  /** Start at login: undefined until get_autostart answers, null when this build cannot say. */
  autostart: boolean | null | undefined;
  stats: StatsState | null;
  onSlides: () => void;
  onTour: () => void;
}

/** A labelled on/off switch with a line under it. */
export function Toggle({ label, line, checked, disabled, onChange }: { label: string; line: string; checked: boolean; disabled?: boolean; onChange: (on: boolean) => void }) {
  return (
    <label className="toggle-row">
      <span className="toggle-text"><span className="toggle-label">{label}</span><span className="quiet small">{line}</span></span>
      <input type="checkbox" role="switch" className="toggle" checked={checked} disabled={disabled} onChange={(e) => onChange(e.target.checked)} />
    </label>
  );
}
