// Tour: points at the parts of the main window one after the other, with a hole cut into a
// dimmed window and a tip beside it. Only the parts present when it starts are visited.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { newShortcutsStore } from '../../store/settingsStore';
import { osFromUserAgent } from '../../rules/display';
import { slideKeys } from '../../rules/onboarding';
import { anchorSelector, type Box, highlightOf, keptSteps, type Measured, movedEnough, placeTip, tourSteps, type TourStep } from '../../rules/tour';
import { pageWindow } from '../../store/pageStore';
import { useStore } from '../../store/useStore';
import { cycleFocus, plainKey } from '../focusCycle';
import { Icon } from '../Icon';
import { RichText } from '../RichText';
import '../../styles/guides.css';

function measure(selector: string): Measured | null {
  const el = document.querySelector<HTMLElement>(selector);
  if (!el) return null;
  const style = getComputedStyle(el);
  const r = el.getBoundingClientRect();
  return { rect: { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height }, hidden: style.display === 'none' || style.visibility === 'hidden' };
}

const matches = (selector: string) => document.querySelector(selector) !== null;

export function Tour({ done }: { done: () => void }) {
  const os = osFromUserAgent(navigator.userAgent);
  const browser = pageWindow().kind === 'browser';
  const [store] = useState(newShortcutsStore);
  useEffect(() => {
    store.start();
    void store.load();
    return () => store.stop();
  }, [store]);
  const shortcuts = useStore(store);
  // The steps are chosen once, before the tour is drawn; their texts follow the shortcuts.
  const [ids] = useState(() => keptSteps(tourSteps(os, slideKeys(null, os, browser)), measure, matches, window.innerWidth, window.innerHeight).map((s) => s.id));
  const steps: TourStep[] = tourSteps(os, slideKeys(shortcuts, os, browser)).filter((s) => ids.includes(s.id));
  const [at, setAt] = useState(0);
  const step = steps[Math.min(at, steps.length - 1)];
  const last = at >= steps.length - 1;
  const [hl, setHl] = useState<Box | null>(null);
  const [tip, setTip] = useState<{ x: number; y: number } | null>(null);
  const tipEl = useRef<HTMLDivElement>(null);
  const primary = useRef<HTMLButtonElement>(null);
  const ended = useRef(false);
  const end = () => {
    if (ended.current) return;
    ended.current = true;
    done();
  };
  const next = () => (last ? end() : setAt(at + 1));
  const back = () => setAt(Math.max(0, at - 1));

  // Measure and place now, on every resize and every 300 ms; small moves are ignored.
  useLayoutEffect(() => {
    const place = () => {
      const W = window.innerWidth;
      const H = window.innerHeight;
      const box = step.anchor ? highlightOf(measure(anchorSelector(step.anchor)), W, H) : null;
      setHl((old) => (movedEnough(old as unknown as Record<string, number> | null, box as unknown as Record<string, number> | null) ? box : old));
      const el = tipEl.current;
      if (!el) return;
      const spot = placeTip(box, el.offsetWidth, el.offsetHeight, W, H);
      setTip((old) => (movedEnough(old, spot) ? spot : old));
    };
    place();
    window.addEventListener('resize', place);
    const timer = setInterval(place, 300);
    return () => {
      window.removeEventListener('resize', place);
      clearInterval(timer);
    };
  }, [step]);

  // The primary button takes the focus at every step (the unplaced tip is see-through, not
  // hidden, so its button can take the focus at once).
  useEffect(() => {
    primary.current?.focus();
  }, [at]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const handled = e.key === 'Tab' || (plainKey(e) && ['ArrowRight', 'ArrowLeft', 'Escape'].includes(e.key));
      if (!handled) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      if (e.key === 'Tab') { if (tipEl.current) cycleFocus(tipEl.current, e.shiftKey); }
      else if (e.key === 'ArrowRight') next();
      else if (e.key === 'ArrowLeft') back();
      else end();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  });

  if (!step) return null;
  return (
    <div className="tour-layer" role="dialog" aria-modal="true" aria-labelledby="tour-title">
      {hl ? (
        <div className="tour-hole" style={{ left: hl.left, top: hl.top, width: hl.width, height: hl.height }} data-step={step.id} />
      ) : <div className="tour-dim" data-step={step.id} />}
      <div className="tour-tip glass" ref={tipEl} style={{ left: tip?.x ?? 0, top: tip?.y ?? 0, opacity: tip ? 1 : 0 }} data-placed={tip ? '' : undefined}>
        <div className="row"><b id="tour-title">{step.title}</b><span className="grow" /><span className="quiet small">{at + 1} of {steps.length}</span></div>
        <p><RichText pieces={step.text} /></p>
        <div className="row">
          {!last && <button type="button" className="tool" onClick={end}>Skip tour</button>}
          <span className="grow" />
          {at > 0 && <button type="button" className="tool" onClick={back}>Back</button>}
          <button type="button" className="cta" ref={primary} onClick={next}>{last ? 'Done' : <>Next <Icon name="chev" size={14} /></>}</button>
        </div>
      </div>
    </div>
  );
}
