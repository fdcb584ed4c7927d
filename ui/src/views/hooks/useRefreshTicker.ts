// useRefreshTicker: the refresh ticker for a view: [tick, bump]; tick is null while the main
// window is not on screen.
import { useEffect, useState } from 'react';
import type { PageEventName } from '../../store/pageEvents';
import { pageTicker } from '../../store/pageStore';
import { useStore } from '../../store/useStore';

export function useRefreshTicker(interval: number, events: PageEventName[] = [], focus = false): [number | null, () => void] {
  const [ticker] = useState(() => pageTicker(interval, events, focus));
  useEffect(() => {
    ticker.start();
    return () => ticker.stop();
  }, [ticker]);
  return [useStore(ticker), ticker.bump];
}
