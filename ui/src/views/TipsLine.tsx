// TipsLine: one hint at a time in the footer, in a shuffled order, the next every 20 s (not
// while the pointer rests on it or the page is hidden) or on a click.
import { useEffect, useMemo, useRef, useState } from 'react';
import { newShortcutsStore } from '../store/settingsStore';
import type { ShortcutState } from '../client/types';
import { osFromUserAgent } from '../rules/display';
import { richPieces } from '../rules/richText';
import { shuffle, tipTexts } from '../rules/tips';
import { pageWindow } from '../store/pageStore';
import { useStore } from '../store/useStore';
import { NEXT_TIP } from '../texts';
import { RichText } from './RichText';

const working = (s: ShortcutState | undefined) => !s || !s.shortcut || (s.on && !s.problem);

export function TipsLine() {
  const os = osFromUserAgent(navigator.userAgent);
  const browser = pageWindow().kind === 'browser';
  const [store] = useState(newShortcutsStore);
  useEffect(() => {
    store.start();
    void store.load();
    return () => store.stop();
  }, [store]);
  const shortcuts = useStore(store);
  const [order] = useState(() => shuffle([...tipTexts(os, { launcher: '', canvas: '', browser }).keys()], Math.random));
  const tips = useMemo(() => {
    const alt = os === 'mac' ? '⌥' : 'Alt+';
    const launcher = working(shortcuts?.launcher) ? (shortcuts?.launcher.label || (os === 'mac' ? '⌥Space' : 'Alt+Space')) : null;
    const canvas = working(shortcuts?.canvas) ? (shortcuts?.canvas.label || (os === 'mac' ? '⌥⇧D' : `${alt}Shift+D`)) : null;
    return tipTexts(os, { launcher, canvas, browser });
  }, [os, shortcuts, browser]);
  const [at, setAt] = useState(0);
  const hover = useRef(false);
  useEffect(() => {
    const timer = setInterval(() => {
      if (!hover.current && document.visibilityState !== 'hidden') setAt((n) => n + 1);
    }, 20_000);
    return () => clearInterval(timer);
  }, []);
  const tip = tips[order[at % order.length]];
  return (
    <button type="button" className="tips-line" title={NEXT_TIP} onClick={() => setAt(at + 1)}
      onPointerEnter={() => (hover.current = true)} onPointerLeave={() => (hover.current = false)}>
      <b>Tip</b> <span><RichText pieces={richPieces(tip, { bold: false, ticks: 'key' })} /></span>
    </button>
  );
}
