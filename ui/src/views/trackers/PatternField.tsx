// PatternField: a branch or commit name pattern, saved when the box is left, with what it gives
// for two example tickets.
import { useEffect, useState } from 'react';
import type { Patterns } from '../../client/types';
import { patternPreview } from '../../rules/trackerSettings';

export interface PatternFieldProps {
  which: keyof Patterns;
  label: string;
  saved: string;
  onSave: (pattern: string) => void;
}

export function PatternField({ which, label, saved, onSave }: PatternFieldProps) {
  const [text, setText] = useState(saved);
  // A pattern saved from outside (Reset, another window) replaces the box's text.
  useEffect(() => setText(saved), [saved]);
  const leave = () => {
    const trimmed = text.trim();
    if (!trimmed) return setText(saved);
    if (trimmed === saved) return;
    onSave(trimmed);
  };
  const id = `pattern-${which}`;
  return (
    <div className="pattern-field">
      <label htmlFor={id}>{label}</label>
      <input id={id} className="mono" value={text} spellCheck={false} autoComplete="off" onChange={(e) => setText(e.target.value)} onBlur={leave}
        onKeyDown={(e) => e.key === 'Enter' && (e.target as HTMLInputElement).blur()} />
      <p className="quiet small mono" aria-label={`${label} preview`}>{patternPreview(which, text.trim() || saved)}</p>
    </div>
  );
}
