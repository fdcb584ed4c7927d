// ticker.ts: the shared refresh ticker of views that poll the core.
//
// A view polls only while the main window is on screen: shown (from "canvas://shown", and at
// first from "canvas_shown") and the page not hidden. While visible, the tick counts up every
// interval, on every named page event and, when asked, on window focus if the last bump is
// over a second old. While not visible the tick is null; becoming visible again gives a new
// tick, which views take as the reason to reload once.
import type { Unlisten } from '../bridge/bridge';
import { createStore } from './createStore';
import { type PageEventName, onPageEvent } from './pageEvents';

export interface TickerOptions {
  interval: number;
  events?: PageEventName[];
  focus?: boolean;
  /** Whether the main window is shown now; a failure counts as shown. */
  canvasShown: () => Promise<boolean>;
  onCanvasShown: (handler: (shown: boolean) => void) => Promise<Unlisten>;
  /** The browser preview starts shown. */
  startsShown?: boolean;
  win?: Window;
  now?: () => number;
}

export interface Ticker {
  get(): number | null;
  subscribe(listener: () => void): () => void;
  bump(): void;
  start(): void;
  stop(): void;
}

export function createTicker(options: TickerOptions): Ticker {
  const win = options.win ?? window;
  const now = options.now ?? (() => Date.now());
  let shown: boolean | null = options.startsShown ? true : null;
  let heardEvent = false;
  let count = 0;
  let lastBump = 0;
  const cell = createStore<number | null>(null);
  let timer: ReturnType<typeof setInterval> | null = null;
  let stops: (() => void)[] = [];
  let running = false;

  const visible = () => shown === true && !win.document.hidden;

  function publish() {
    cell.set(visible() ? count : null);
  }

  function bump() {
    if (!running || !visible()) return;
    count++;
    lastBump = now();
    publish();
  }

  function sync() {
    if (!running) return;
    const v = visible();
    if (v && timer === null) {
      count++;
      lastBump = now();
      timer = setInterval(bump, options.interval);
    } else if (!v && timer !== null) {
      clearInterval(timer);
      timer = null;
    }
    publish();
  }

  return {
    get: cell.get,
    subscribe: cell.subscribe,
    bump,
    start() {
      if (running) return;
      running = true;
      let alive = true;
      const pending = options.onCanvasShown((value) => {
        heardEvent = true;
        shown = value;
        sync();
      });
      stops.push(() => {
        alive = false;
        pending.then((fn) => fn(), () => undefined);
      });
      if (shown === null) {
        options.canvasShown().then(
          (value) => {
            if (alive && !heardEvent) {
              shown = value;
              sync();
            }
          },
          () => {
            if (alive && !heardEvent) {
              shown = true;
              sync();
            }
          },
        );
      }
      const onVisibility = () => sync();
      win.document.addEventListener('visibilitychange', onVisibility);
      stops.push(() => win.document.removeEventListener('visibilitychange', onVisibility));
      for (const name of options.events ?? []) stops.push(onPageEvent(name, bump, win));
      if (options.focus) {
        const onFocus = () => {
          if (now() - lastBump > 1000) bump();
        };
        win.addEventListener('focus', onFocus);
        stops.push(() => win.removeEventListener('focus', onFocus));
      }
      sync();
    },
    stop() {
      running = false;
      if (timer !== null) clearInterval(timer);
      timer = null;
      for (const fn of stops) fn();
      stops = [];
    },
  };
}
