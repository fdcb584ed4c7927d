// Onboarding: seven welcome slides in a modal that keeps the keys and the focus to itself; the
// last slide finds or installs Claude Code or Codex.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { newShortcutsStore } from '../../store/settingsStore';
import { configStore, pageWindow } from '../../store/pageStore';
import type { AgentsFound } from '../../client/types';
import { osFromUserAgent } from '../../rules/display';
import { agentInstalled, type Awaited, clampSlide, SLIDE_COUNT, slideKeys, slides } from '../../rules/onboarding';
import { useStore } from '../../store/useStore';
import { cycleFocus, plainKey, usableButtons } from '../focusCycle';
import { Icon } from '../Icon';
import { RichText } from '../RichText';
import { AgentSetup } from './AgentSetup';
import { SlideShot, TrayPicture } from './SlidePictures';
import logo from '../../assets/logo.svg';
import '../../styles/guides.css';

export type OnboardingEnd = 'skip' | 'later' | 'tour';

export interface OnboardingProps {
  found: AgentsFound | null;
  onFound: (found: AgentsFound) => void;
  done: (end: OnboardingEnd) => void;
  say: (text: string, tone?: 'ok' | 'error') => void;
  start: 'start' | 'connect';
}

export function Onboarding(p: OnboardingProps) {
  const os = osFromUserAgent(navigator.userAgent);
  const [store] = useState(newShortcutsStore);
  useEffect(() => {
    store.start();
    void store.load();
    return () => store.stop();
  }, [store]);
  const shortcuts = useStore(store);
  // The texts name the terminal an install opens: the configured one, or the system's.
  const terminal = useStore(configStore()).config?.terminalApp ?? null;
  const list = slides(os, slideKeys(shortcuts, os, pageWindow().kind === 'browser'), terminal);
  const [at, setAt] = useState(p.start === 'connect' ? SLIDE_COUNT - 1 : 0);
  const [awaited, setAwaited] = useState<Awaited | null>(null);
  const dialog = useRef<HTMLDivElement>(null);
  const primary = useRef<HTMLButtonElement>(null);
  const later = useRef<HTMLButtonElement>(null);
  const last = at === SLIDE_COUNT - 1;
  const installed = agentInstalled(p.found);
  const slide = list[at];
  const go = useCallback((n: number) => setAt(clampSlide(n)), []);

  // Keys come here first and stay here: Tab cycles, arrows move, Escape jumps to the end.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!dialog.current) return;
      if (e.key === 'Tab') {
        e.preventDefault();
        e.stopImmediatePropagation();
        cycleFocus(dialog.current, e.shiftKey);
        return;
      }
      if (!plainKey(e)) return;
      const move = e.key === 'ArrowRight' ? 1 : e.key === 'ArrowLeft' ? -1 : 0;
      if (move) {
        e.preventDefault();
        e.stopImmediatePropagation();
        setAt((n) => clampSlide(n + move));
      } else if (e.key === 'Escape') {
        e.preventDefault();
        e.stopImmediatePropagation();
        if (last) p.done('later');
        else go(SLIDE_COUNT - 1);
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [last, go, p]);

  // After a slide change or new agents, the focus stays on a usable control of the dialog, else
  // goes to the primary button, else to "Later". A window without the focus is left alone: on the
  // desktop, focusing a control can take the focus from the popover the user just opened.
  useLayoutEffect(() => {
    const root = dialog.current;
    if (!root || !document.hasFocus()) return;
    const active = document.activeElement as HTMLElement | null;
    if (active && root.contains(active) && usableButtons(root).includes(active)) return;
    if (primary.current && !primary.current.disabled) primary.current.focus();
    else later.current?.focus();
  }, [at, p.found]);

  return (
    <div className="guide-layer">
      <div className="scrim" />
      <div className="onboarding glass" role="dialog" aria-modal="true" aria-labelledby="slide-title" ref={dialog}>
        <div className="slide">
          <div className="slide-media">
            {'shot' in slide.media ? <SlideShot shot={slide.media.shot} alt={slide.media.alt} />
              : 'tray' in slide.media ? <TrayPicture os={os} bar={os === 'mac' ? 'menu bar' : 'tray'} />
                : <AgentSetup os={os} terminal={terminal} found={p.found} onFound={p.onFound} awaited={awaited} onAwait={setAwaited} say={p.say} />}
          </div>
          <div className="slide-words">
            {slide.kicker && <p className="kicker"><img src={logo} alt="" width="20" height="20" /> {slide.kicker}</p>}
            <h2 id="slide-title">{slide.title}</h2>
            <p><RichText pieces={slide.text} /></p>
          </div>
        </div>
        <footer className="slide-foot" role="none">
          <div className="dots">
            {list.map((s, i) => (
              <button key={i} type="button" className="dot" aria-label={`${i + 1} of ${SLIDE_COUNT}: ${s.title}`} aria-current={i === at ? 'step' : undefined} onClick={() => go(i)} />
            ))}
          </div>
          <span className="grow" />
          {!last && (
            <>
              <button type="button" className="tool" onClick={() => go(SLIDE_COUNT - 1)}>Skip</button>
              <button type="button" className="tool" hidden={at === 0} disabled={at === 0} onClick={() => go(at - 1)}>Back</button>
              <button type="button" className="cta" ref={primary} onClick={() => go(at + 1)}>Next <Icon name="chev" size={14} /></button>
            </>
          )}
          {last && installed && (
            <>
              <button type="button" className="tool" onClick={() => p.done('skip')}>Skip the tour</button>
              <button type="button" className="tool" onClick={() => go(at - 1)}>Back</button>
              <button type="button" className="cta" ref={primary} onClick={() => p.done('tour')}>Show me around</button>
            </>
          )}
          {last && !installed && (
            <>
              <button type="button" className="tool" onClick={() => go(at - 1)}>Back</button>
              <button type="button" className="tool" ref={later} onClick={() => p.done('later')}>Later</button>
              {/* The tour shows the window, which needs no agent; connecting one can come after. */}
              <button type="button" className="cta" ref={primary} onClick={() => p.done('tour')}>Show me around</button>
            </>
          )}
        </footer>
      </div>
    </div>
  );
}
