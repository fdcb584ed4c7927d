// useRefreshTicker: the refresh ticker for a view: [tick, bump]; tick is null while the main
// window is not on screen.
import { useEffect, useState, useSyncExternalStore } from 'react';
import { getClients, startBridge } from '../client/index';
import type { PageEventName } from './pageEvents';
import { createTicker } from './ticker';

export function useRefreshTicker(interval: number, events: PageEventName[] = [], focus = false): [number | null, () => void] {
  const [ticker] = useState(() => {
    const { core } = getClients();
    return createTicker({
      interval,
      events,
      focus,
      canvasShown: core.canvasShown,
      onCanvasShown: core.onCanvasShown,
      startsShown: startBridge().kind === 'preview',
    });
  });
  useEffect(() => {
    ticker.start();
    return () => ticker.stop();
  }, [ticker]);
  const tick = useSyncExternalStore(ticker.subscribe, ticker.get);
  return [tick, ticker.bump];
}
