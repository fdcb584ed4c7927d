// assets.ts: turning local picture paths into URLs the page may load.
import type { Bridge } from '../bridge/bridge';

/** True for "/x", "C:\x" or "C:/x", and "\\server\x"; false for data URLs and web addresses. */
export function isAbsolutePath(path: string): boolean {
  return path.startsWith('/') || /^[A-Za-z]:[\\/]/.test(path) || /^\\\\[^\\]/.test(path);
}

/** An absolute local path as an asset URL of the host; every other text (data URL, web URL) as it is. */
export function noteSrc(bridge: Pick<Bridge, 'assetUrl'>, path: string): string {
  return isAbsolutePath(path) ? bridge.assetUrl(path) : path;
}
