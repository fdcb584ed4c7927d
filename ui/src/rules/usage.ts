// usage.ts: the usage meter's values and texts: the time until a limit resets, the labels of
// the Codex windows, and the tooltip and menu texts.
import type { CodexRates, RateWindow, UsageView } from '../client/types';

/** "12m", "3h 5m" or "2d 4h"; the minutes are rounded first and never below 0. */
export function resetText(resetsAt: number, now: number): string {
  const m = Math.max(0, Math.round((resetsAt - now) / 60_000));
  if (m < 60) return `${m}m`;
  const h = Math.floor(m / 60);
  if (h < 24) return `${h}h ${m % 60}m`;
  return `${Math.floor(h / 24)}d ${h % 24}h`;
}

/** The ring's fill, 0 to 100. */
export function ringFill(pct: number | null): number {
  return pct === null || !Number.isFinite(pct) ? 0 : Math.min(100, Math.max(0, pct));
}

export function meterTooltip(title: string, pct: number | null, hasChoices: boolean): string {
  const text = `${title}: ${Math.round(pct ?? 0)}% used`;
  return hasChoices ? `${text}. Click to pick what is shown` : text;
}

/** A menu row's number: "—" without a percentage, else "42%" and the time until the reset. */
export function choiceText(v: UsageView, now: number): string {
  if (v.pct === null) return '—';
  const pct = `${Math.round(v.pct)}%`;
  return v.resetsAt !== null ? `${pct} · ${resetText(v.resetsAt, now)}` : pct;
}

export function windowLabel(key: string, minutes: number | null): string {
  if (!minutes) return key;
  return minutes >= 1440 ? `${Math.round(minutes / 1440)}-day` : `${Math.round(minutes / 60)}-hour`;
}

/** The Codex windows the core reported, as usage values, primary first. */
export function codexValues(rates: CodexRates | null): UsageView[] {
  if (!rates) return [];
  const out: UsageView[] = [];
  const add = (key: 'primary' | 'secondary', w: RateWindow | null) => {
    if (w) out.push({ key, label: windowLabel(key, w.windowMinutes), pct: w.used, resetsAt: w.resetsAt });
  };
  add('primary', rates.primary);
  add('secondary', rates.secondary);
  return out;
}

/** The Codex value shown: the picked window's, else the first present. */
export function codexShown(values: UsageView[], picked: string): UsageView | null {
  return values.find((v) => v.key === picked) ?? values[0] ?? null;
}
