// updates.ts: what the update views derive from the update state: the download's percent and
// sizes, the dates and "checked" ages, the Updates section's status line, the top bar's
// toast after a check, and when the "Update required" page is stuck.
import type { UpdateState } from '../client/types';
import type { Os } from './display';

export const EMPTY_UPDATE_STATE: UpdateState = {
  current: '', available: null, checking: false, checked: 0, progress: null, error: null, note: null, required: null, fake: false,
};

export function downloadPercent(progress: UpdateState['progress']): number | null {
  if (!progress || !progress.total || progress.total <= 0) return null;
  return Math.min(100, Math.round((progress.done / progress.total) * 100));
}

export function megabytes(bytes: number): string {
  return (bytes / 1_048_576).toFixed(1);
}

export function downloadText(progress: NonNullable<UpdateState['progress']>): string {
  if (!progress.total) return 'Downloading…';
  return `Downloading ${megabytes(progress.done)} of ${megabytes(progress.total)} MB`;
}

/** The bar's width: the percent, or 8% while the size is unknown. */
export function barWidth(progress: UpdateState['progress']): number {
  return downloadPercent(progress) ?? 8;
}

/** "17 Dec 2026" in the local calendar; nothing for an unreadable date. */
export function dateText(date: string | null | undefined): string {
  if (!date) return '';
  const t = new Date(date);
  if (Number.isNaN(t.getTime())) return '';
  return t.toLocaleDateString('en-GB', { day: 'numeric', month: 'short', year: 'numeric' });
}

export function checkedWhen(checked: number, now: number): string {
  const min = Math.max(0, Math.floor((now - checked) / 60_000));
  if (min < 1) return 'now';
  if (min < 60) return `${min} min ago`;
  if (min < 1440) return `${Math.round(min / 60)} h ago`;
  const days = Math.round(min / 1440);
  return days <= 1 ? 'yesterday' : `${days} d ago`;
}

/** The small line under the version in the Updates section. */
export function updatesLine(s: UpdateState, now: number): string | null {
  if (s.checking) return 'Checking…';
  if (s.note) return s.note;
  if (s.error) return null;
  if (s.available) return `Version ${s.available.version} is ready`;
  if (s.checked > 0) return `Up to date · checked ${checkedWhen(s.checked, now)}`;
  return 'Checks a minute after launch, then every 6 hours';
}

/**
 * The top bar's toast after a check it started. A note (such as updates not being set up in
 * this build) is neither a success nor a failure, so it is told in the neutral tone.
 */
export function checkToast(s: UpdateState): { text: string; tone: 'ok' | 'error' | 'info' } {
  if (s.available) return { text: `Harborkit Voza ${s.available.version} is ready. Click Update ${s.available.version} to install it`, tone: 'ok' };
  if (s.error) return { text: s.error, tone: 'error' };
  if (s.note) return { text: s.note, tone: 'info' };
  return { text: `Harborkit Voza ${s.current} is the latest version`, tone: 'ok' };
}

/** The top bar's pill while an update waits: "Update 1.2.0", "Updating 40%" or "Updating…". */
export function updatePill(s: UpdateState): string | null {
  if (!s.available) return null;
  if (!s.progress) return `Update ${s.available.version}`;
  const pct = downloadPercent(s.progress);
  return pct === null ? 'Updating…' : `Updating ${pct}%`;
}

/** The gate is stuck when nothing runs and a check failed or found nothing. */
export function gateStuck(s: UpdateState): boolean {
  if (s.progress || s.checking) return false;
  return s.error !== null || (s.available === null && s.checked > 0);
}

/** Whether the gate starts a check when it opens. */
export function gateChecksFirst(s: UpdateState): boolean {
  return s.checked === 0 && !s.checking;
}

export function fallbackLine(os: Os, site: string): string {
  const how = os === 'mac'
    ? 'open the DMG and drag the app to Applications to replace this copy.'
    : os === 'windows'
      ? 'then run the setup .exe you downloaded. It replaces this copy.'
      : 'then install the .deb you downloaded. It replaces this copy.';
  return `Update doesn't work? Download Harborkit Voza from ${site}, ${how}`;
}
