// Sizer: the 12 px handle between a side panel and the stage. Drag to resize (stored on
// release), double-click to reset, Left and Right arrows change the width by 20.
import { useRef, useState } from 'react';

export interface SizerProps {
  side: 'left' | 'right';
  value: number;
  min: number;
  max: number;
  onChange: (width: number) => void;
  /** The width while a drag is under way (null when it ends), so the panel follows the pointer. */
  onLive?: (width: number | null) => void;
}

const clamp = (v: number, lo: number, hi: number) => Math.round(Math.min(hi, Math.max(lo, v)));

export function Sizer({ side, value, min, max, onChange, onLive }: SizerProps) {
  const [live, setLive] = useState<number | null>(null);
  const start = useRef<{ x: number; w: number } | null>(null);
  // Dragging towards the stage widens the left panel and narrows the right one.
  const sign = side === 'left' ? 1 : -1;
  const shown = live ?? value;
  return (
    <div className={`sizer ${side}`} role="separator" tabIndex={0} aria-orientation="vertical"
      aria-label={side === 'left' ? 'Project panel width' : 'Task panel width'} aria-valuemin={min} aria-valuemax={max} aria-valuenow={shown}
      onPointerDown={(e) => {
        if (e.button !== 0) return;
        start.current = { x: e.clientX, w: value };
        e.currentTarget.setPointerCapture(e.pointerId);
      }}
      onPointerMove={(e) => {
        if (!start.current) return;
        const next = clamp(start.current.w + sign * (e.clientX - start.current.x), min, max);
        setLive(next);
        onLive?.(next);
      }}
      onPointerUp={() => {
        if (start.current && live !== null) onChange(live);
        start.current = null;
        setLive(null);
        onLive?.(null);
      }}
      onDoubleClick={() => onChange(side === 'left' ? 340 : 360)}
      onKeyDown={(e) => {
        if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
        e.preventDefault();
        const step = (e.key === 'ArrowLeft' ? -20 : 20) * sign;
        onChange(clamp(value + step, min, max));
      }} />
  );
}
