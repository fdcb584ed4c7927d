// UpdateButton: the top bar's update pill while an update waits, else a check button.
import { checkToast, updatePill } from '../../rules/updates';
import type { ToastTone } from '../../store/toasts';
import { Icon } from '../Icon';
import { useUpdates } from './useUpdates';

export function UpdateButton({ onOpen, say }: { onOpen: () => void; say: (text: string, tone?: ToastTone) => void }) {
  const { store, state: s } = useUpdates();
  const pill = updatePill(s);
  if (pill && s.available) {
    return (
      <button type="button" className="tool update-pill" title={`Harborkit Voza ${s.available.version} is ready to install`} onClick={onOpen}>
        <Icon name="spark" /> {pill}
      </button>
    );
  }
  const check = async () => {
    const after = await store.check();
    if (after.checking) return;
    const t = checkToast(after);
    say(t.text, t.tone);
  };
  return (
    <button type="button" className="tool icon-tool" aria-label="Check for updates" title={s.checking ? 'Checking for updates…' : 'Check for updates'}
      disabled={s.checking || s.progress !== null} onClick={() => void check()}>
      <Icon name={s.checking ? 'reload' : 'import'} />
    </button>
  );
}
