// publicNumbers.ts: the footer's public numbers (downloads and installs) as read from the
// statistics answer, and the values a number shows while it counts up to a new one.

export interface PublicNumbers { downloads: number; installs: number }

/** A count from an answer field: a finite number above 0, rounded down, else 0. */
function count(value: unknown): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(n) && n > 0 ? Math.floor(n) : 0;
}

/** The numbers of an answer; only a 2xx JSON object with a count above 0 gives any. */
export function parsePublicNumbers(status: number, body: unknown): PublicNumbers | null {
  if (status < 200 || status > 299) return null;
  if (typeof body !== 'object' || body === null || Array.isArray(body)) return null;
  const o = body as Record<string, unknown>;
  const out = { downloads: count(o.downloads), installs: count(o.installs) };
  return out.downloads === 0 && out.installs === 0 ? null : out;
}

export const COUNT_UP_MS = 900;

/** The value shown at `elapsed` ms of a count from `from` to `to` (an ease-out cubic). */
export function countUpValue(from: number, to: number, elapsed: number): number {
  const t = Math.min(1, Math.max(0, elapsed / COUNT_UP_MS));
  return Math.round(from + (to - from) * (1 - (1 - t) ** 3));
}

/** English thousands separators: 1234 reads "1,234". */
export function groupThousands(n: number): string {
  return Math.round(n).toString().replace(/\B(?=(\d{3})+(?!\d))/g, ',');
}

/** The sample numbers of a preview page asked for with numbers=fake. */
export const SAMPLE_NUMBERS: PublicNumbers = { downloads: 12480, installs: 3917 };
