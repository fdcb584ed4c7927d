// Guides: the main window's settings window, welcome slides and tour, and when they open by
// themselves: the slides on a first run (or until they were seen through), an offer of them to
// users who never saw them, the tour once an agent is there, and the one-time note about the
// anonymous usage stats.
import { useEffect, useRef, useState } from 'react';
import { errorText } from '../../store/errors';
import { agentsFound } from '../../store/agentsPage';
import { getMenuConfig, showCanvas } from '../../store/menuPage';
import { onCanvasShown } from '../../store/pageStore';
import { statsNow } from '../../store/settingsStore';
import type { AgentsFound } from '../../client/types';
import { agentInstalled } from '../../rules/onboarding';
import type { BoardStore } from '../../store/boardStore';
import { load, save } from '../../store/storage';
import type { ToastStore } from '../../store/toasts';
import { useStore } from '../../store/useStore';
import { overlaysStore } from '../guides';
import { SettingsView } from '../settings/SettingsView';
import { Tour } from '../tour/Tour';
import { Onboarding, type OnboardingEnd } from './Onboarding';

/** Runs `fn` now when the window has the focus, else on its first focus. */
function onFirstFocus(fn: () => void): () => void {
  if (document.hasFocus()) {
    fn();
    return () => undefined;
  }
  const once = () => {
    window.removeEventListener('focus', once);
    fn();
  };
  window.addEventListener('focus', once);
  return () => window.removeEventListener('focus', once);
}

export function Guides({ board, toasts }: { board: BoardStore; toasts: ToastStore }) {
  const overlays = overlaysStore();
  const open = useStore(overlays);
  const [found, setFound] = useState<AgentsFound | null>(null);
  const latest = useRef({ found });
  latest.current = { found };
  const say = (text: string, tone: 'ok' | 'error' = 'ok') => void toasts.say(text, tone);

  useEffect(() => {
    const ask = () => agentsFound(false).then((f) => f && setFound(f));
    void ask();
    window.addEventListener('focus', ask);
    const stops: (() => void)[] = [() => window.removeEventListener('focus', ask)];
    const query = new URLSearchParams(window.location.search);
    let live = true;
    // Without the menu's first-run flag no guide opens by itself.
    void getMenuConfig(() => undefined).then((config) => {
      if (!live || !config) return;
      const stored = load('onboard');
      if (query.has('tour')) {
        const timer = setTimeout(() => overlays.startTour(), 900);
        stops.push(() => clearTimeout(timer));
      } else if (query.has('onboard') || (config.firstRun && stored === null) || stored === 'slides') {
        // The first run's flag holds for every page load of that run; once the slides were
        // seen through, a reload must not bring them back.
        if (config.firstRun && stored === null) save('onboard', 'slides');
        overlays.openOnboarding('start');
        void showCanvas(() => undefined);
      } else if (stored === null) {
        save('onboard', 'done');
        stops.push(onFirstFocus(() => void toasts.offer('New: welcome slides and a short tour of what is where in Harborkit.', 'spark', 'Show me', () => overlays.openOnboarding('start'), 15_000)));
      }
      // The stats note, once, when no guide is in the way.
      if (load('statsNote') === null) {
        stops.push(onFirstFocus(() => {
          const o = overlays.get();
          if (o.onboarding || o.tour) return;
          void statsNow().then((s) => {
            // A build with nowhere to send the record only logs it: no promise of a daily send.
            if (!s || !s.on || !s.sends) return;
            save('statsNote', Date.now());
            toasts.offer('Harborkit Voza sends anonymous usage stats once a day: the app version, the platform and the country. You can turn it off in Settings › Privacy.',
              'globe', 'Settings', () => overlays.openSettings('privacy'), 12_000);
          });
        }));
      }
    }, (error) => say(errorText(error), 'error'));
    // A tour left for later starts when the window shows again and an agent is there.
    stops.push(onCanvasShown((shown) => {
      const o = overlays.get();
      const f = latest.current.found;
      if (shown && load('onboard') === 'tour' && agentInstalled(f) && !o.onboarding && !o.tour && o.settings === null) overlays.startTour();
    }));
    return () => {
      live = false;
      for (const stop of stops) stop();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const finish = (end: OnboardingEnd) => {
    save('onboard', end === 'skip' ? 'done' : 'tour');
    if (end === 'tour') overlays.startTour();
    else overlays.closeOnboarding();
  };
  return (
    <>
      {open.settings !== null && (
        <SettingsView board={board} focus={open.settings} say={say} onClose={overlays.closeSettings}
          onSlides={() => overlays.openOnboarding('start')}
          onTour={() => (agentInstalled(found) ? overlays.startTour() : overlays.openOnboarding('connect'))} />
      )}
      {open.onboarding && <Onboarding start={open.onboarding} found={found} onFound={setFound} done={finish} say={say} />}
      {open.tour && <Tour done={() => { save('onboard', 'done'); overlays.endTour(); }} />}
    </>
  );
}
