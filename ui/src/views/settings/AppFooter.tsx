// AppFooter: the strip under the stage with the public numbers (when known) and the tips line.
// The numbers come from the core, which alone talks to the statistics endpoint, so the page
// itself never reaches outside its own origin.
import { useEffect, useRef, useState } from 'react';
import { countUpValue, COUNT_UP_MS, groupThousands, type PublicNumbers } from '../../rules/publicNumbers';
import { numbersSource } from '../../store/settingsStore';
import { TipsLine } from '../TipsLine';

const HOUR = 3_600_000;

function CountUp({ value }: { value: number }) {
  const [shown, setShown] = useState(0);
  const from = useRef(0);
  useEffect(() => {
    const start = from.current;
    from.current = value;
    if (start === value || window.matchMedia?.('(prefers-reduced-motion: reduce)').matches) {
      setShown(value);
      return;
    }
    const t0 = performance.now();
    let frame = 0;
    const step = (t: number) => {
      const elapsed = t - t0;
      setShown(countUpValue(start, value, elapsed));
      if (elapsed < COUNT_UP_MS) frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [value]);
  return <b>{groupThousands(shown)}</b>;
}

function Numbers() {
  const [numbers, setNumbers] = useState<PublicNumbers | null>(null);
  useEffect(() => {
    const source = numbersSource();
    let live = true;
    // A request without numbers keeps the numbers shown before.
    const ask = () => source().then((n) => live && n && setNumbers(n));
    void ask();
    const timer = setInterval(ask, HOUR);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, []);
  if (!numbers) return null;
  return (
    <span className="public-numbers" title="The same numbers as on the Harborkit web site">
      {numbers.downloads > 0 && <span><CountUp value={numbers.downloads} /> downloads</span>}
      {numbers.installs > 0 && <span><CountUp value={numbers.installs} /> installs</span>}
    </span>
  );
}

export function AppFooter() {
  const strip = useRef<HTMLElement>(null);
  return (
    <footer className="shell-foot app-footer" ref={strip}
      onPointerMove={(e) => strip.current?.style.setProperty('--mx', `${Math.round(e.clientX - strip.current.getBoundingClientRect().left)}px`)}>
      <Numbers />
      <TipsLine />
    </footer>
  );
}
