// PickerFooter: what each card gets, the run choices, the summary line and the main button.
import type { TicketPick } from '../../store/storage';
import { runStatusName, type TrackerKind } from '../../rules/tickets';

export interface PickerFooterProps {
  linking: boolean;
  kind: TrackerKind;
  choices: TicketPick;
  setChoices: (c: TicketPick) => void;
  startRule: boolean;
  onStartRule: (on: boolean) => void;
  summary: string;
  button: string;
  disabled: boolean;
  onCancel: () => void;
  onRun: () => void;
}

const INCLUDES: [keyof TicketPick['include'], string][] = [['desc', 'Description'], ['criteria', 'Acceptance criteria'], ['images', 'Images'], ['comments', 'Comments']];

export function PickerFooter(p: PickerFooterProps) {
  const c = p.choices;
  const tick = (label: string, on: boolean, set: (on: boolean) => void) => (
    <label className="filter"><input type="checkbox" className="tick" checked={on} onChange={(e) => set(e.target.checked)} />{label}</label>
  );
  return (
    <footer className="picker-foot" role="none">
      {!p.linking && (
        <div className="picker-choices">
          <div className="row wrap" role="group" aria-label="Each card gets">
            <span className="quiet small">Each card gets</span>
            {INCLUDES.map(([k, label]) => (
              <button key={k} type="button" className={`chip-toggle${c.include[k] ? ' on' : ''}`} aria-pressed={c.include[k]}
                onClick={() => p.setChoices({ ...c, include: { ...c.include, [k]: !c.include[k] } })}>{label}</button>
            ))}
            <span className="quiet small">as ticked notes</span>
          </div>
          <div className="row wrap">
            {tick('Plan first', c.planFirst, (planFirst) => p.setChoices({ ...c, planFirst }))}
            {tick('Own branch', c.own, (own) => p.setChoices({ ...c, own }))}
            {tick(`Move to ${runStatusName(p.kind)} when a run starts`, p.startRule, p.onStartRule)}
            <span className="grow" />
            <div className="switch" role="radiogroup" aria-label="Agent">
              {(['claude', 'codex'] as const).map((a) => (
                <button key={a} type="button" role="radio" aria-checked={c.agent === a} className={c.agent === a ? 'on' : ''}
                  onClick={() => p.setChoices({ ...c, agent: a })}>{a === 'claude' ? 'Claude' : 'Codex'}</button>
              ))}
            </div>
          </div>
        </div>
      )}
      <div className="row">
        <span className="picker-summary small">{p.summary}</span>
        <span className="grow" />
        <button type="button" className="mini" onClick={p.onCancel}>Cancel</button>
        <button type="button" className="cta" disabled={p.disabled} onClick={p.onRun}>{p.button}</button>
      </div>
    </footer>
  );
}
