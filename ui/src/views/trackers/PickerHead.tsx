// PickerHead: the picker's title, where the cards go, and the tracker switch.
import type { ReactNode } from 'react';
import type { PickerSource } from '../../rules/ticketPicker';

export interface PickerHeadProps {
  title: string;
  subtitle: string;
  sources: readonly PickerSource[];
  source: PickerSource | null;
  onSource: (id: string) => void;
  close: ReactNode;
}

export function PickerHead({ title, subtitle, sources, source, onSource, close }: PickerHeadProps) {
  return (
    <header className="picker-head" role="none">
      <div className="picker-titles">
        <h2 id="picker-title">{title}</h2>
        <p className="quiet small">{subtitle}</p>
      </div>
      {sources.length > 0 && (
        <div className="picker-sources" role="radiogroup" aria-label="Tracker">
          {sources.map((s) => (
            <button key={s.id} type="button" role="radio" aria-checked={s.id === source?.id} className={`source${s.id === source?.id ? ' on' : ''}`} onClick={() => onSource(s.id)}>
              <span className={`kind-dot${s.account ? '' : ' off'}`} data-kind={s.kind} aria-hidden="true" />
              {s.label}
            </button>
          ))}
        </div>
      )}
      {close}
    </header>
  );
}
