// Toasts: the newest four notices over the bottom of the window, each with its buttons.
import { richPieces } from '../rules/richText';
import { RichText } from './RichText';
import type { Toast } from '../store/toasts';

// A neutral notice gets no tick: it reports neither a success nor a failure.
const TONE_MARK: Record<Toast['tone'], string> = { ok: '✓', error: '!', info: 'i' };

export function Toasts({ toasts, onClose, onShow }: { toasts: readonly Toast[]; onClose: (id: number) => void; onShow: (task: string) => void }) {
  if (!toasts.length) return null;
  return (
    <div className="toasts" role="status" aria-live="polite">
      {toasts.map((t) => {
        const act = (fn?: () => void) => () => {
          fn?.();
          onClose(t.id);
        };
        return (
          <div key={t.id} className={`toast ${t.tone}`}>
            <span className="toast-icon" aria-hidden="true">{TONE_MARK[t.tone]}</span>
            <span className="toast-text">
              <RichText pieces={richPieces(t.text, { bold: t.rich })} />
            </span>
            {t.task && <button type="button" className="mini" onClick={act(() => onShow(t.task!))}>{t.label ?? 'Show'}</button>}
            {t.undo && <button type="button" className="mini" onClick={act(t.undo)}>Undo</button>}
            {t.again && <button type="button" className="mini" onClick={act(t.again)}>Retry</button>}
            {t.act && <button type="button" className="mini" onClick={act(t.act)}>{t.actLabel ?? 'Open'}</button>}
            <button type="button" className="mini" aria-label="Close" onClick={() => onClose(t.id)}>×</button>
          </div>
        );
      })}
    </div>
  );
}
